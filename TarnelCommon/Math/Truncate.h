#pragma once

// int(x) of the engine's parameter conversions: truncation toward zero, held
// to the int range, NaN giving 0.
#include <cmath>
#include <cstdint>
#include <limits>

namespace Tarnel
{
inline int32_t truncateToInt(float x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}
} // namespace Tarnel
