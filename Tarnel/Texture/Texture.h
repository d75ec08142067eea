#pragma once

// Tarnel::Texture2D: the uncompressed texture. All mipmap levels live in one
// array of texels of type T in 4 x 4 tiles (the raw layout that the cache
// stores and the device reads); Conv turns texels into float4. While the
// texture is swapped out, every texel read goes through the out-of-core cache
// under the engine's spin lock.
#include "Texture/TexelConversion.h"
#include "Texture/TextureBase.h"

#include <Base/Allocator.h>
#include <Base/Array.h>

namespace Tarnel
{
template <typename T, typename Conv>
class Texture2D : public TextureBase
{
public:
    TN_DECLARE_ALLOCATOR(Texture2D)

    using Texel = T;
    using Conversion = Conv;

    Texture2D() : TextureBase(Conv::kType) {}
    // Detaches from the cache (its file is deleted), then frees the texels.
    ~Texture2D() override;

    // Stores level 0 from row-major pixels, the size raised to multiples of
    // 4 by repeating the last column and row. Returns 0, or 2 for an empty
    // size or when storage cannot be had.
    int load(const T* pixels, int2 size);

    float4 get(int x, int y, int level) const override;
    float4 fetch(float u, float v, int level) const override;
    float4 lerp4(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, float w0, float w1,
                 float w2, float w3, int level) const;

    // Element index of (x, y) in a level of the given stored size, by tiles;
    // coordinates beyond the size are clamped to its last texel.
    static uint32_t getIdx(int x, int y, int2 size);
    // Stored size of a level: the true size (W >> level, H >> level) raised
    // to multiples of 4.
    int2 getLevelSize(int level) const;

    uint32_t getRawSize() const override { return m_texelCount * static_cast<uint32_t>(sizeof(T)); }
    void getRaw(void* dst) const override;
    const void* begin() const override { return m_texels.getSize() ? m_texels.getPtr() : nullptr; }
    uint32_t getOptions() const override { return m_options; }
    bool isSwappedOut() const override { return m_texels.getSize() == 0; }

    // Attaches (and then releases the in-memory texels) or detaches.
    void setTexCache(FileCache* cache) const override;

    void serialize(StreamBase& stream) const override;
    void deserialize(StreamBase& stream, unsigned version) override;

    // Builds the mipmap chain once when mipmapping is on.
    int compile() override;
    // Builds levels 1 and up from the level 0 held in the texel array; the
    // arguments other than gamma are not read.
    void loadAndBuildMipmap(const T* pixels, int2 size, float gamma);
    // One bilinearly resampled texel of a row-major array (wrapping).
    static float4 lerp4FromData(const T* src, int x, int y, int2 srcSize, float2 scale);

    mutable Array<T, 128> m_texels;
    uint32_t m_texelCount = 0;

private:
    // Reads n elements by index: from memory, or through the cache under one
    // hold of the spin lock. A texture without texels reads zeros.
    void readElements(const uint32_t* indices, int n, T* out) const;
    // Element index of a texel of a level (level already clamped).
    uint32_t elementIndex(int x, int y, int level) const;
    int clampLevel(int level) const;
    void makeEmpty();
};

using Texture2DFloat4 = Texture2D<float4, f4_f4>;
using Texture2DHalf4 = Texture2D<half4, half4_f4>;
using Texture2DRgba8 = Texture2D<u8x4, u8x4_f4>;
using Texture2DR8 = Texture2D<unsigned char, u8_f4>;
using Texture2DHalf = Texture2D<half, half_f4>;

// Instantiates one member template for every uncompressed kind.
#define TARNEL_FOR_EACH_TEXTURE2D(X)                                                               \
    X(float4, f4_f4)                                                                               \
    X(half4, half4_f4)                                                                             \
    X(u8x4, u8x4_f4)                                                                               \
    X(unsigned char, u8_f4)                                                                        \
    X(half, half_f4)
} // namespace Tarnel
