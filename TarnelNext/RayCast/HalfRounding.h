#pragma once

// Conversion of 32-bit floats to IEEE binary16 with directed rounding, for
// box bounds that must contain what they bound: a minimum is rounded toward
// negative infinity and a maximum toward positive infinity. Values beyond
// the binary16 range go to the largest finite value or to infinity as the
// rounding direction says; infinities keep their sign and NaN stays NaN.
#include <cstdint>

namespace TarnelNext
{
// The binary16 bits of x rounded toward negative infinity.
uint16_t halfBitsRoundDown(float x);
// The binary16 bits of x rounded toward positive infinity.
uint16_t halfBitsRoundUp(float x);
} // namespace TarnelNext
