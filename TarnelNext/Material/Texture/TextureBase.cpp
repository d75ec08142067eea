#include "Material/Texture/TextureBase.h"

#include <Math/VectorMath.h>

#include <cmath>

namespace TarnelNext
{
int32_t textureWrap(int32_t i, int32_t n, uint32_t mode)
{
    if (mode == WRAP_NONE || mode == WRAP_PERIODIC || mode == WRAP_MIRROR)
    {
        int32_t a = i / n;
        if (i < 0) a -= 1;
        i -= a * n;
        if (mode == WRAP_MIRROR && (a & 1)) i = n - 1 - i;
    }
    return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
}

TextureBase::TextureBase(TextureType type, uint32_t id)
    : Node(Tarnel::NODE_TEXTURE), m_textureId(id), m_textureType(type)
{
}

TextureBase::~TextureBase()
{
    // The upload's callback frees the texture's device memory here; the node
    // part notifies once more and that second call is ignored by it.
    getCallbacks().tell(this);
}

float4 TextureBase::fetch(float u, float v, uint32_t wrapU, uint32_t wrapV, int level) const
{
    const int32_t w = m_res.x, h = m_res.y;
    // Nothing to read from a texture without texels.
    if (w <= 0 || h <= 0) return {0.f, 0.f, 0.f, 0.f};
    const float x = u * static_cast<float>(w - 1);
    const float y = v * static_cast<float>(h - 1);
    // Floors held to the int range (NaN to 0); the wrap brings them inside.
    auto toInt = [](float f) {
        if (!(f == f)) return 0;
        if (f >= 2147483520.f) return 2147483520;
        if (f <= -2147483520.f) return -2147483520;
        return static_cast<int32_t>(std::floor(f));
    };
    const int32_t x0 = toInt(x), y0 = toInt(y);
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const int32_t xa = textureWrap(x0, w, wrapU), xb = textureWrap(x0 + 1, w, wrapU);
    const int32_t ya = textureWrap(y0, h, wrapV), yb = textureWrap(y0 + 1, h, wrapV);
    const float4 c00 = get(xa, ya, level);
    const float4 c10 = get(xb, ya, level);
    const float4 c01 = get(xa, yb, level);
    const float4 c11 = get(xb, yb, level);
    return (c00 * (1.f - fx) + c10 * fx) * (1.f - fy) + (c01 * (1.f - fx) + c11 * fx) * fy;
}
} // namespace TarnelNext
