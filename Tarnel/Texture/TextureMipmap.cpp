// The mipmap chain of the uncompressed textures: each level is a 2 x 2 box
// average of the previous one in linear space, resampled bilinearly to the
// level's stored size (a multiple of 4), built in place behind level 0.
#include "Texture/Texture.h"
#include "Texture/TextureLayout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Tarnel
{
namespace
{
// Raises the three colour channels to gamma and leaves w alone. The builder calls it with gamma
// before averaging and with 1 / gamma to get back to stored values.
float4 toLinear(float4 c, float gamma)
{
    return {std::pow(c.x, gamma), std::pow(c.y, gamma), std::pow(c.z, gamma), c.w};
}

} // namespace

template <typename T, typename Conv>
int Texture2D<T, Conv>::compile()
{
    // A level count of 2 or more means the chain already exists, so a second call does nothing. A
    // gamma of 0 or less is passed on as 1, which switches the curve off.
    if (m_mipmapEnabled && m_maxLodLevel < 2 && m_texels.getSize())
        loadAndBuildMipmap(nullptr, m_res, m_gamma > 0.f ? m_gamma : 1.f);
    return 0;
}

// Samples src, which is row by row and not tiled, at destination texel (x, y) for a stretch by
// scale. Scale 1 returns the texel directly, because the half-texel shift would otherwise blur it.
template <typename T, typename Conv>
float4 Texture2D<T, Conv>::lerp4FromData(const T* src, int x, int y, int2 size, float2 scale)
{
    if (std::fabs(scale.x - 1.f) < FLT_EPSILON && std::fabs(scale.y - 1.f) < FLT_EPSILON)
        return Conv::toF4(src[x + y * size.x]);
    // Example: 2 texels stretched to 4 give scale 2. For x = 0, sx is -0.25, so x0 is -1 and fx is
    // 0.75; -1 wraps to texel 1, and the result is 0.75 of texel 0 plus 0.25 of texel 1.
    const float sx = (static_cast<float>(x) - 0.5f) / scale.x;
    const float sy = (static_cast<float>(y) - 0.5f) / scale.y;
    const float fx0 = std::floor(sx), fy0 = std::floor(sy);
    const float fx = sx - fx0, fy = sy - fy0;
    const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    const int xa = TextureWrap::repeatFloat(x0, size.x), xb = TextureWrap::repeatFloat(x0 + 1, size.x);
    const int ya = TextureWrap::repeatFloat(y0, size.y), yb = TextureWrap::repeatFloat(y0 + 1, size.y);
    const float4 t00 = Conv::toF4(src[xa + ya * size.x]);
    const float4 t10 = Conv::toF4(src[xb + ya * size.x]);
    const float4 t01 = Conv::toF4(src[xa + yb * size.x]);
    const float4 t11 = Conv::toF4(src[xb + yb * size.x]);
    const float w00 = (1.f - fx) * (1.f - fy), w10 = fx * (1.f - fy), w01 = (1.f - fx) * fy,
                w11 = fx * fy;
    return {w00 * t00.x + w10 * t10.x + w01 * t01.x + w11 * t11.x,
            w00 * t00.y + w10 * t10.y + w01 * t01.y + w11 * t11.y,
            w00 * t00.z + w10 * t10.z + w01 * t01.z + w11 * t11.z,
            w00 * t00.w + w10 * t10.w + w01 * t01.w + w11 * t11.w};
}

// Works on m_res and m_texels, whatever the first two arguments are.
template <typename T, typename Conv>
void Texture2D<T, Conv>::loadAndBuildMipmap(const T*, int2, float gamma)
{
    const int W = m_res.x, H = m_res.y;
    if (W < 4 || H < 4 || m_texels.getSize() < static_cast<uint64_t>(W) * static_cast<uint64_t>(H))
        return;
    // Both sides are at least 4 here, so there are at least 2 levels. For 8 x 8 the stored sizes
    // are 8, 4 and 4 (2 raised to 4), at offsets 0, 64 and 80, 96 texels in all.
    const TextureWrap::MipChain chain = TextureWrap::mipChain(W, H);
    const int levels = chain.m_levels;
    const uint64_t total = chain.m_total;
    // Without room for the chain (or for the box scratch) the texture keeps
    // its single level.
    if (total * sizeof(T) > 0xFFFFFFFFull) return;
    // The scratch is sized for level 0, whose box is the largest, and is taken before m_texels
    // grows, so a failure here leaves the texture unchanged.
    Array<T, 0> box;
    if (!box.setSize(static_cast<uint64_t>(W / 2) * static_cast<uint64_t>(H / 2), false)) return;
    // Level 0 is read from m_texels again below, so the resize must keep its contents.
    if (!m_texels.setSize(total, true)) return;
    for (int l = 0; l < MAX_TEXTURE_LOD_LEVEL; ++l)
        m_lodOffsetTable[l] = l < levels ? static_cast<uint32_t>(chain.m_offsets[l]) : 0;
    m_maxLodLevel = levels;
    m_texelCount = static_cast<uint32_t>(total);

    const bool gammaCurve = !(gamma == 1.f);
    for (int l = 0; l + 1 < levels; ++l)
    {
        const int2 src = {TextureWrap::roundUp4(W >> l), TextureWrap::roundUp4(H >> l)};
        const int mw = src.x / 2, mh = src.y / 2;
        // Fetched after the resize, which may have moved the texels.
        const T* level = m_texels.getPtr() + chain.m_offsets[l];
        for (int j = 0; j < mh; ++j)
            for (int i = 0; i < mw; ++i)
            {
                float4 sum = {0.f, 0.f, 0.f, 0.f};
                for (int k = 0; k < 4; ++k)
                {
                    // k = 0..3 visits (0,0), (1,0), (0,1), (1,1) of the 2 x 2 block. The level is
                    // addressed through getIdx, while the box is plain rows.
                    float4 t = Conv::toF4(level[getIdx(2 * i + (k & 1), 2 * j + (k >> 1), src)]);
                    if (gammaCurve) t = toLinear(t, gamma);
                    sum.x += t.x;
                    sum.y += t.y;
                    sum.z += t.z;
                    sum.w += t.w;
                }
                box[static_cast<uint64_t>(j) * mw + i] =
                    Conv::fromF4({sum.x * 0.25f, sum.y * 0.25f, sum.z * 0.25f, sum.w * 0.25f});
            }

        const int2 dst = {TextureWrap::roundUp4(W >> (l + 1)), TextureWrap::roundUp4(H >> (l + 1))};
        const float2 scale = {static_cast<float>(dst.x) / static_cast<float>(mw),
                              static_cast<float>(dst.y) / static_cast<float>(mh)};
        // With a curve the box holds linear values that still need encoding, so it can't be copied
        // even at scale 1.
        const bool copy = std::fabs(scale.x - 1.f) < FLT_EPSILON &&
                          std::fabs(scale.y - 1.f) < FLT_EPSILON && !gammaCurve;
        // This level is the source of the next pass, so levels must be built in ascending order.
        T* out = m_texels.getPtr() + chain.m_offsets[l + 1];
        for (int y = 0; y < dst.y; ++y)
            for (int x = 0; x < dst.x; ++x)
            {
                if (copy)
                {
                    // Scale 1 and no curve: the box texel as it is stored.
                    out[getIdx(x, y, dst)] = box[static_cast<uint64_t>(y) * mw + x];
                    continue;
                }
                float4 c = lerp4FromData(box.getPtr(), x, y, {mw, mh}, scale);
                if (gammaCurve) c = toLinear(c, 1.f / gamma);
                out[getIdx(x, y, dst)] = Conv::fromF4(c);
            }
    }
}

// The template bodies live in this .cpp, so each texture type has to be instantiated here for
// other files to link to them.
#define TARNEL_INSTANTIATE_MIPMAP(T, C)                                                            \
    template int Texture2D<T, C>::compile();                                                       \
    template float4 Texture2D<T, C>::lerp4FromData(const T*, int, int, int2, float2);              \
    template void Texture2D<T, C>::loadAndBuildMipmap(const T*, int2, float);
TARNEL_FOR_EACH_TEXTURE2D(TARNEL_INSTANTIATE_MIPMAP)
#undef TARNEL_INSTANTIATE_MIPMAP
} // namespace Tarnel
