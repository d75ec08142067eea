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

// The sum of all four channels over the block [x0, x1) x [y0, y1) of a
// row-major image of the given width, rows from the top, left to right (the
// kernel's order, so both give the same sum).
inline float4 blockSum(const float4* src, int width, int x0, int x1, int y0, int y1)
{
    float4 s = {0.f, 0.f, 0.f, 0.f};
    for (int j = y0; j < y1; ++j)
    {
        const float4* row = src + static_cast<int64_t>(j) * width;
        for (int i = x0; i < x1; ++i)
        {
            s.x += row[i].x;
            s.y += row[i].y;
            s.z += row[i].z;
            s.w += row[i].w;
        }
    }
    return s;
}

// A pixel divided by its weight, or by its block's weight when the block
// holds less weight than its pixel count; a zero weight leaves the value.
inline float4 normalizeInBlock(const float4& p, const float4& blockSum, float blockPixels)
{
    if (blockSum.w < blockPixels) return blockSum.w != 0.f ? scale(blockSum, blockSum.w) : p;
    return p.w != 0.f ? scale(p, p.w) : p;
}

// Calls f(x, y, normalised pixel) for every pixel of a row-major
// accumulation image, block by block: each 4 x 4 block (cut by the image
// size) is summed once for its pixels.
template <typename F>
void forEachNormalized(const float4* src, int2 size, F&& f)
{
    for (int y0 = 0; y0 < size.y; y0 += kBlock)
        for (int x0 = 0; x0 < size.x; x0 += kBlock)
        {
            const int x1 = std::min(x0 + kBlock, size.x);
            const int y1 = std::min(y0 + kBlock, size.y);
            const float4 s = blockSum(src, size.x, x0, x1, y0, y1);
            const float count = static_cast<float>((x1 - x0) * (y1 - y0));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    f(x, y, normalizeInBlock(src[static_cast<int64_t>(y) * size.x + x], s, count));
        }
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
