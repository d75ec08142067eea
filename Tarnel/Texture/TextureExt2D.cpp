#include "Texture/TextureExt2D.h"

#include <KaltorTypes.h>

#include <type_traits>

#include <cmath>
#include <limits>

namespace Tarnel
{
static_assert(std::is_same_v<ImageNode, SGNode>, "the texture module's image node is the scene graph's node");

namespace
{
// The image node's pixel memory.
const void* imageData(SGNode* node)
{
    return node->properties.GetProperty<SGByteArray>(KZR_IMAGE_DATA).get();
}

// t - floor(t), and 0 where that is not meaningful (|t| of 2^23 or more,
// infinities, NaN).
float fractional(float t)
{
    if (!(std::fabs(t) < 8388608.f)) return 0.f;
    return t - std::floor(t);
}

int wrap(int c, int size)
{
    const int r = c % size;
    return r < 0 ? r + size : r;
}

float4 minimum(const float4& a, const float4& b)
{
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z), std::fmin(a.w, b.w)};
}

// A texture over the node's pixels, or null when the node states a byte
// size too small for width x height texels of T.
template <typename T, typename Conv>
TextureBase* makeExternal(SGNode* node, int2 size, const void* data)
{
    if (node->properties.HasProperty(KZR_IMAGE_DATA_SIZEBYTE))
    {
        const uint64_t bytes = node->properties.GetProperty<SGUInt64>(KZR_IMAGE_DATA_SIZEBYTE);
        const uint64_t texels = static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y);
        if (bytes / sizeof(T) < texels) return nullptr;
    }
    return new TextureExt2D<T, Conv>(size, static_cast<const T*>(data));
}
} // namespace

template <typename T, typename Conv>
TextureExt2D<T, Conv>::TextureExt2D(int2 size, SGNode* imageNode)
    : TextureExt2D(size, static_cast<const T*>(imageData(imageNode)))
{
}

template <typename T, typename Conv>
TextureExt2D<T, Conv>::TextureExt2D(int2 size, const T* data) : m_extData(data)
{
    this->m_res = size;
}

template <typename T, typename Conv>
float4 TextureExt2D<T, Conv>::get(int x, int y, int) const
{
    const int w = this->m_res.x, h = this->m_res.y;
    if (!m_extData || w <= 0 || h <= 0) return {0.f, 0.f, 0.f, 0.f};
    const uint64_t i = static_cast<uint64_t>(wrap(x, w)) + static_cast<uint64_t>(wrap(y, h)) * static_cast<uint64_t>(w);
    return Conv::toF4(m_extData[i]);
}

template <typename T, typename Conv>
float4 TextureExt2D<T, Conv>::fetch(float u, float v, int level) const
{
    const int w = this->m_res.x, h = this->m_res.y;
    if (w <= 0 || h <= 0) return {0.f, 0.f, 0.f, 0.f};
    // The level moves only the half-texel shift; a level whose size is 0
    // shifts by an infinite amount, which fractional() turns into 0.
    const int shift = level < 0 ? 0 : (level > 30 ? 30 : level);
    u = fractional(u - 0.5f / static_cast<float>(w >> shift));
    v = fractional(v - 0.5f / static_cast<float>(h >> shift));
    const float x = static_cast<float>(w) * u, y = static_cast<float>(h) * v;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
    if (fx == 0.f && fy == 0.f) return get(ix, iy, level);
    const float4 t00 = get(ix, iy, level), t10 = get(ix + 1, iy, level);
    const float4 t01 = get(ix, iy + 1, level), t11 = get(ix + 1, iy + 1, level);
    if (this->m_options & TEXTURE_FILTER_LINEAR)
        return ((1.f - fx) * t00 + fx * t10) * (1.f - fy) + fy * (fx * t11 + (1.f - fx) * t01);
    return minimum(minimum(t11, t01), minimum(t10, t00));
}

TextureBase* TextureBase::createFromObNode(SGNode* imageNode)
{
    const auto& format = imageNode->properties.GetProperty<kzr_image_format>(KZR_IMAGE_FORMAT);
    const auto& desc = imageNode->properties.GetProperty<kzr_image_desc>(KZR_IMAGE_DESC);
    const void* data = imageData(imageNode);
    constexpr uint32_t kMaxSide = static_cast<uint32_t>(std::numeric_limits<int>::max());
    if (desc.image_width > kMaxSide || desc.image_height > kMaxSide) return nullptr;
    const int2 size = {static_cast<int>(desc.image_width), static_cast<int>(desc.image_height)};
    const uint64_t texels = static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y);
    if (!data && texels != 0) return nullptr;
    // Only layouts that are exactly one of the three texel types; half
    // components and partial channel sets are not read as something else.
    const uint32_t n = format.num_components;
    switch (format.type)
    {
    case KZR_COMPONENT_TYPE_FLOAT32: return n == 4 ? makeExternal<float4, f4_f4>(imageNode, size, data) : nullptr;
    case KZR_COMPONENT_TYPE_UINT8:
        if (n == 1) return makeExternal<unsigned char, u8_f4>(imageNode, size, data);
        if (n == 4) return makeExternal<u8x4, u8x4_f4>(imageNode, size, data);
        return nullptr;
    default: return nullptr;
    }
}

template class TextureExt2D<float4, f4_f4>;
template class TextureExt2D<u8x4, u8x4_f4>;
template class TextureExt2D<unsigned char, u8_f4>;
} // namespace Tarnel
