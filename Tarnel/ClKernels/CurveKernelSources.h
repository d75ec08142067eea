#pragma once

// The source list of the curve caster's device program: the shape
// visibility bits, then the curve traversal kernel.
#include "ClKernels/EmbeddedSources.h"

namespace Tarnel
{
namespace ClKernels
{
constexpr int kCurveKernelsSourceCount = 2;
inline const char* const* curveKernelsSources()
{
    static const char* const sources[kCurveKernelsSourceCount] = {source("ShapeDataFlags.h").data(),
                                                                  source("RayCastCurveKernels.cl").data()};
    return sources;
}
// Path of the program below the kernel root.
constexpr const char* kCurveKernelsPath = "Tarnel/ClKernels/RayCastCurveKernels";
} // namespace ClKernels
} // namespace Tarnel
