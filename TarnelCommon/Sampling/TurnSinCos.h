#pragma once

// sin(2 pi u) and cos(2 pi u) of a fraction of a turn u, as the samplers need
// them for an azimuth drawn in [0, 1), without a library call.
//
// u is taken to the nearest quarter turn k / 4 exactly (4 u and 4 u - k are
// exact in float), the rest f in [-1/8, 1/8] of a turn becomes the angle
// x = f pi / 2 in [-pi/4, pi/4] with one rounding, and sin and cos of x come
// from minimax polynomials of degree 7 and 8 on that interval (the usual
// single-precision ones). Every result is within 2.5e-7 of the exact value;
// quarter turns give 0 and +-1 exactly. For finite u with |u| < 2^20.
#include "Math/VectorTypes.h"

#include <bit>
#include <cstdint>

namespace Tarnel
{
// {sin(2 pi u), cos(2 pi u)}.
inline float2 turnSinCos(float u)
{
    const float q = u * 4.f;
    const int k = static_cast<int>(q >= 0.f ? q + 0.5f : q - 0.5f);
    const float x = (q - static_cast<float>(k)) * 1.57079632679489662f;
    const float x2 = x * x;
    const float s = x + x * x2 * (-1.6666654611e-1f + x2 * (8.3321608736e-3f + x2 * -1.9515295891e-4f));
    const float c =
        1.f - 0.5f * x2 + x2 * x2 * (4.166664568298827e-2f + x2 * (-1.388731625493765e-3f + x2 * 2.443315711809948e-5f));
    // Quarter k: (sin, cos) of k pi / 2 + x is (s, c), (c, -s), (-s, -c)
    // or (-c, s).
    // The quarter of a uniform draw is as often odd as even: chosen with a
    // branch, the swap would be mispredicted half the time. It is a mask.
    const unsigned quarter = static_cast<unsigned>(k) & 3u;
    const uint32_t sBits = std::bit_cast<uint32_t>(s);
    const uint32_t cBits = std::bit_cast<uint32_t>(c);
    const uint32_t swap = (sBits ^ cBits) & (0u - (quarter & 1u));
    const uint32_t signA = (quarter & 2u) << 30;
    const uint32_t signB = ((quarter + 1u) & 2u) << 30;
    return {std::bit_cast<float>(sBits ^ swap ^ signA), std::bit_cast<float>(cBits ^ swap ^ signB)};
}
} // namespace Tarnel
