#pragma once

// The texel conversions of the uncompressed textures: each names its storage
// kind, widens one stored texel to float4 and narrows a float4 back to the
// storage type (the rounding used when mipmap levels are built).
#include "Texture/TextureBase.h"

#include <Math/Half.h>
#include <Math/VectorTypes.h>

#include <cmath>

namespace Tarnel
{
namespace TexelRounding
{
// value * 255 truncated toward zero, kept inside the byte range.
inline uint8_t toByte(float value)
{
    const float v = value * 255.f;
    if (!(v > 0.f)) return 0;
    return v >= 255.f ? 255 : static_cast<uint8_t>(v);
}
} // namespace TexelRounding

struct f4_f4
{
    static constexpr TextureBase::Type kType = TextureBase::TEX_RGBA32F;
    static float4 toF4(const float4& t) { return t; }
    static float4 fromF4(const float4& c) { return c; }
};

struct half4_f4
{
    static constexpr TextureBase::Type kType = TextureBase::TEX_RGBA16F;
    static float4 toF4(const half4& t) { return {float(t.x), float(t.y), float(t.z), float(t.w)}; }
    static half4 fromF4(const float4& c) { return make_half4(c.x, c.y, c.z, c.w); }
};

struct half_f4
{
    static constexpr TextureBase::Type kType = TextureBase::TEX_R16F;
    static float4 toF4(const half& t)
    {
        const float v = float(t);
        return {v, v, v, v};
    }
    static half fromF4(const float4& c) { return half(c.x); }
};

struct u8x4_f4
{
    static constexpr TextureBase::Type kType = TextureBase::TEX_RGBA8;
    static constexpr float kScale = 0.003921569f; // 1/255 as a float
    static float4 toF4(const u8x4& t)
    {
        return {t.r * kScale, t.g * kScale, t.b * kScale, t.a * kScale};
    }
    static u8x4 fromF4(const float4& c)
    {
        return {TexelRounding::toByte(c.x), TexelRounding::toByte(c.y), TexelRounding::toByte(c.z),
                TexelRounding::toByte(c.w)};
    }
};

struct u8_f4
{
    static constexpr TextureBase::Type kType = TextureBase::TEX_R8;
    static float4 toF4(const unsigned char& t)
    {
        const float v = static_cast<float>(t / 255.0);
        return {v, v, v, v};
    }
    static unsigned char fromF4(const float4& c) { return TexelRounding::toByte(c.x); }
};
} // namespace Tarnel
