#pragma once

// Sources of the two-level caster's program, in order: the shared spellings,
// the device ray-cast records and tests, then the program's own kernels.
#include "ClKernels/EmbeddedSources.h"

namespace Tarnel
{
namespace ClKernels
{
constexpr int kTwoLevelSourceCount = 3;
inline const char* const* twoLevelSources()
{
    static const char* const sources[kTwoLevelSourceCount] = {
        source("ClCompat.h").data(), source("RayCastIntersect.h").data(),
        source("RayTraceWorldGpuKernels_RayCastTwoLevel.cl").data()};
    return sources;
}
} // namespace ClKernels
} // namespace Tarnel
