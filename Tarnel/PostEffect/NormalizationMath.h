#pragma once

// Per-pixel normalisation of accumulated frame buffers, host form. The
// PostKernels kernels NormalizationKernel and NormalizationShadowKernel
// compute the same on a device.
#include <Math/VectorTypes.h>

#include <algorithm>
#include <cmath>

namespace Tarnel
{
namespace Normalization
{
// Exponent of the variance output's display curve: 1 / 2.2 in single precision.
constexpr float kVarianceExponent = 0.45454544f;
// Edge of the square block whose average replaces sparse pixels.
constexpr int kBlock = 4;

inline float4 scale(const float4& p, float s) { return {p.x / s, p.y / s, p.z / s, p.w / s}; }

// Pixel (x, y) of a row-major accumulation image divided by its weight, or
// by its 4 x 4 block's weight when the block (cut by the image size) holds
// less weight than pixels; a zero weight leaves the value as it is.
inline float4 normalizePixel(const float4* src, int2 size, int x, int y)
{
    const int x0 = x - x % kBlock;
    const int y0 = y - y % kBlock;
    const int x1 = std::min(x0 + kBlock, size.x);
    const int y1 = std::min(y0 + kBlock, size.y);
    float4 s = {0.f, 0.f, 0.f, 0.f};
    for (int j = y0; j < y1; ++j)
    {
        const float4* row = src + static_cast<int64_t>(j) * size.x;
        for (int i = x0; i < x1; ++i)
        {
            s.x += row[i].x;
            s.y += row[i].y;
            s.z += row[i].z;
            s.w += row[i].w;
        }
    }
    float4 p = src[static_cast<int64_t>(y) * size.x + x];
    const float count = static_cast<float>((x1 - x0) * (y1 - y0));
    if (s.w < count)
    {
        if (s.w != 0.f) p = scale(s, s.w);
    }
    else if (p.w != 0.f)
        p = scale(p, p.w);
    return p;
}

// Depth accumulates log2 of the depth: the grey value 2^x.
inline float4 decodeDepth(const float4& p)
{
    const float d = std::pow(2.f, p.x);
    return {d, d, d, 1.f};
}

// Variance holds two sums with their weights, (x, y) and (z, w): the grey
// value is the difference of their ratios on the display curve.
inline float4 variance(const float4& p)
{
    const float a = std::pow(p.x / p.y, kVarianceExponent);
    const float b = std::pow(p.z / p.w, kVarianceExponent);
    const float v = std::fabs(a - b);
    return {v, v, v, 1.f};
}

// Shadow catcher: a grey opacity 1 - x / y (y taken as 1 when 0), clamped to
// [0, 1]; (0, 0, 0, 0) where nothing was gathered (z or w zero).
inline float4 shadow(const float4& p)
{
    if (p.w == 0.f || p.z == 0.f) return {0.f, 0.f, 0.f, 0.f};
    const float b = p.y != 0.f ? p.y : 1.f;
    const float v = std::clamp(1.f - p.x / b, 0.f, 1.f);
    return {v, v, v, 1.f};
}
} // namespace Normalization
} // namespace Tarnel
