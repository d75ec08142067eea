#pragma once

// Sources of the fat-node caster's device program, in order: the shared
// spellings, the ray-cast records and intersection routines, then the
// traversal kernels.
#include "ClKernels/EmbeddedSources.h"

namespace Tarnel
{
namespace ClKernels
{
constexpr const char* kRayCastFatNodePath = "Tarnel/ClKernels/RayCastFatNodeKernels";
constexpr int kRayCastFatNodeSourceCount = 3;
inline const char* const* rayCastFatNodeSources()
{
    static const char* const sources[kRayCastFatNodeSourceCount] = {
        source("ClCompat.h").data(), source("RayCastIntersect.h").data(), source("RayCastFatNodeKernels.cl").data()};
    return sources;
}
} // namespace ClKernels
} // namespace Tarnel
