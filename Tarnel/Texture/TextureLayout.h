#pragma once

// Layout and coordinate helpers shared by the texture lookups, the payload
// reader and the mipmap builder.
#include <Math/VectorTypes.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tarnel::TextureWrap
{
// v raised to the next multiple of the 4-texel tile size.
inline int roundUp4(int v) { return (v + 3) & ~3; }

// 0.95 of the largest 32-bit integer, as a float: keeps floor() in range.
constexpr float kCoordLimit = 2040109440.f;

inline float clampCoord(float c) { return c > -kCoordLimit ? std::min(c, kCoordLimit) : -kCoordLimit; }

// The weighted sum of four texels (the bilinear mix).
inline float4 mix4(const float4 (&t)[4], const float (&w)[4])
{
    float4 r = {0.f, 0.f, 0.f, 0.f};
    for (int i = 0; i < 4; ++i)
    {
        r.x += w[i] * t[i].x;
        r.y += w[i] * t[i].y;
        r.z += w[i] * t[i].z;
        r.w += w[i] * t[i].w;
    }
    return r;
}

// Integer remainder made non-negative.
inline int wrapRepeat(int c, int size)
{
    const int r = c % size;
    return r < 0 ? r + size : r;
}

// Mirrored repeat over a period of twice the size.
inline int wrapMirror(int c, int size)
{
    const int64_t period = 2 * static_cast<int64_t>(size);
    int64_t r = c % period;
    if (r < 0) r += period;
    return static_cast<int>(r >= size ? period - 1 - r : r);
}

// The single-precision wrap c - trunc(c / size) * size, raised by size when
// negative, kept inside [0, size) against float rounding.
inline int repeatFloat(int c, int size)
{
    const float fc = static_cast<float>(c), fs = static_cast<float>(size);
    float r = fc - std::trunc(fc / fs) * fs;
    if (r < 0.f) r += fs;
    return std::clamp(static_cast<int>(r), 0, size - 1);
}

// The mipmap chain over a level 0 of W x H (multiples of 4): floor(log2 of
// the smaller side) levels, 1 to 16, each stored at its size raised to
// multiples of 4, one after the other.
struct MipChain
{
    static constexpr int kMaxLevels = 16;
    int m_levels = 1;
    uint64_t m_offsets[kMaxLevels] = {};
    uint64_t m_total = 0;
};

inline MipChain mipChain(int W, int H)
{
    MipChain chain;
    const int n = static_cast<int>(std::log2(static_cast<float>(std::min(W, H))));
    chain.m_levels = std::clamp(n, 1, MipChain::kMaxLevels);
    for (int l = 0; l < chain.m_levels; ++l)
    {
        chain.m_offsets[l] = chain.m_total;
        chain.m_total += static_cast<uint64_t>(roundUp4(W >> l)) * static_cast<uint64_t>(roundUp4(H >> l));
    }
    return chain;
}
} // namespace Tarnel::TextureWrap
