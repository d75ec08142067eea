#pragma once

// The source list of the curve caster's device program: the shared
// spellings, the casters' device records and routines, the curve segment
// test, then the curve traversal kernel.
#include "ClKernels/EmbeddedSources.h"

namespace Tarnel
{
namespace ClKernels
{
constexpr int kCurveKernelsSourceCount = 4;
inline const char* const* curveKernelsSources()
{
    static const char* const sources[kCurveKernelsSourceCount] = {
        source("ClCompat.h").data(), source("RayCastIntersect.h").data(), source("CurveIntersect.h").data(),
        source("RayCastCurveKernels.cl").data()};
    return sources;
}
// Path of the program below the kernel root.
constexpr const char* kCurveKernelsPath = "Tarnel/ClKernels/RayCastCurveKernels";
} // namespace ClKernels
} // namespace Tarnel
