#pragma once

// Shared constants of the graph material system's implementation.
#include "ClKernels/MaterialTypes.h"

namespace Tarnel::gm
{
struct GraphMaterialSystemImpl
{
    // The names of the arithmetic operations, indexed by Ops code.
    static const char* const opTable[OP_COUNT];
};
} // namespace Tarnel::gm
