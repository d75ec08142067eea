#pragma once

// IEEE 754 half precision bits from and to 32-bit floats. The narrowing
// drops the discarded mantissa bits (rounds toward zero), which is how
// stored model constants have always been converted: 2051 becomes 2050 and
// everything from 65504 below 65536 becomes 65504.

#include <bit>
#include <cstdint>

namespace QND {

constexpr uint16_t FloatToHalfBits(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u) // not a number: the upper mantissa bits kept
        return static_cast<uint16_t>(sign | 0x7C00u | ((magnitude >> 13) & 0x3FFu));
    if (magnitude >= 0x47800000u) // 65536 and above, infinity included
        return static_cast<uint16_t>(sign | 0x7C00u);
    if (magnitude >= 0x38800000u) // 2^-14 and above: normal, exponent rebased
        return static_cast<uint16_t>(sign | ((magnitude - 0x38000000u) >> 13));
    if (magnitude >= 0x33800000u) { // 2^-24 and above: whole units of 2^-24
        const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
        return static_cast<uint16_t>(sign | (mantissa >> (126u - (magnitude >> 23))));
    }
    return sign;
}

// Exact: subnormals normalised, infinities and NaN kept.
float HalfBitsToFloat(uint16_t half);

} // namespace QND
