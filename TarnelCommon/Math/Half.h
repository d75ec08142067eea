#pragma once

// Half-precision floats of the engines: the OpenEXR half type (round to nearest
// even on conversion from float, exact table-driven conversion back to float).
#include <Imath/half.h>

#include <cmath>

namespace Tarnel
{
using half = Imath::half;

// The half nearest to x in the direction of zero: the rounded value, stepped
// back by one unit where rounding went away from zero. Finite values beyond
// the half range give the largest finite half of their sign; infinities and
// NaN are kept.
inline half halfTowardZero(float x)
{
    half h(x);
    if (std::fabs(static_cast<float>(h)) > std::fabs(x))
        h.setBits(static_cast<unsigned short>(h.bits() - 1));
    return h;
}
} // namespace Tarnel
