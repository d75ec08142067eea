#pragma once
// Shared-exponent texels: one 32-bit word per pixel, red mantissa in bits
// 24-31, green in 16-23, blue in 8-15 and the exponent (biased by 128) in
// bits 0-7. A word of 0 is black.
#include <cmath>
#include <cstdint>

namespace TarnelNext
{
namespace SharedExponent
{
inline void decode(uint32_t word, float* rgb)
{
    if (word == 0)
    {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    const float f = std::ldexp(1.0f, static_cast<int>(word & 0xFF) - 128 - 8);
    rgb[0] = static_cast<float>(word >> 24) * f;
    rgb[1] = static_cast<float>((word >> 16) & 0xFF) * f;
    rgb[2] = static_cast<float>((word >> 8) & 0xFF) * f;
}

// Negative and not-a-number channels count as 0; a colour too bright for the
// largest exponent saturates to it.
inline uint32_t encode(const float* rgb)
{
    float c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = rgb[k] > 0.0f ? rgb[k] : 0.0f;
    const float m = std::fmax(c[0], std::fmax(c[1], c[2]));
    if (!(m >= 1e-32f))
        return 0;
    if (std::isinf(m))
        return 0xFFFFFFFFu;
    int e = 0;
    const float mantissa = std::frexp(m, &e);
    if (e + 128 > 255)
        return 0xFFFFFFFFu;
    const float scale = mantissa * 256.0f / m;
    uint32_t word = static_cast<uint32_t>(e + 128);
    for (int k = 0; k < 3; ++k)
    {
        // Below 256 for the largest channel by construction.
        const uint32_t v = static_cast<uint32_t>(c[k] * scale);
        word |= (v > 255 ? 255u : v) << (24 - 8 * k);
    }
    return word;
}
} // namespace SharedExponent
} // namespace TarnelNext
