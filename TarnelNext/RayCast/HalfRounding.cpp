#include "RayCast/HalfRounding.h"

#include <cstring>

namespace TarnelNext
{
namespace
{
// Magnitude of x truncated toward zero into binary16, and whether the
// truncation dropped anything. x is finite.
uint16_t hrTruncatedMagnitude(uint32_t bits, bool& inexact)
{
    const uint32_t e = (bits >> 23) & 0xFFu;
    const uint32_t m = bits & 0x7FFFFFu;
    if (e == 0)
    {
        inexact = m != 0;
        return 0;
    }
    const int exp = int(e) - 127;
    if (exp > 15)
    {
        inexact = true;
        return 0x7BFF;
    }
    if (exp >= -14)
    {
        inexact = (m & 0x1FFFu) != 0;
        return uint16_t((uint32_t(exp + 15) << 10) | (m >> 13));
    }
    // Subnormal binary16: units of 2^-24.
    const uint32_t significand = m | 0x800000u;
    const int shift = -(exp + 1);
    if (shift >= 32)
    {
        inexact = true;
        return 0;
    }
    inexact = (significand & ((1u << shift) - 1u)) != 0;
    return uint16_t(significand >> shift);
}

uint16_t hrConvert(float x, bool towardPositive)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t e = (bits >> 23) & 0xFFu;
    if (e == 0xFFu) return uint16_t(sign | ((bits & 0x7FFFFFu) ? 0x7E00u : 0x7C00u));
    bool inexact = false;
    uint16_t magnitude = hrTruncatedMagnitude(bits, inexact);
    // Away from zero when the direction points away from zero for this sign;
    // a carry out of the largest finite value gives infinity.
    const bool away = sign ? !towardPositive : towardPositive;
    if (inexact && away) ++magnitude;
    return uint16_t(sign | magnitude);
}
} // namespace

uint16_t halfBitsRoundDown(float x) { return hrConvert(x, false); }

uint16_t halfBitsRoundUp(float x) { return hrConvert(x, true); }
} // namespace TarnelNext
