#pragma once

// Tarnel::TextureBc: the RGBA8 texture stored as 4 x 4 DXT5 (BC3) blocks of
// 16 bytes. It holds plain RGBA8 pixels, row by row, until compile() turns
// them into blocks, with or without a mip chain. The raw layout (pixels
// before, blocks after compression, levels one after the other) is what the
// out-of-core cache file and the device copy hold.
#include "Texture/TextureBase.h"

#include <Base/Allocator.h>
#include <Base/Array.h>

namespace Tarnel
{
class TextureBc : public TextureBase
{
public:
    TN_DECLARE_ALLOCATOR(TextureBc)

    static constexpr int kElementsPerBlock = 4;

    TextureBc();
    // Deletes the cache file when attached, then frees the data.
    ~TextureBc() override;

    // Stores level 0 as plain pixels. Returns 0, or 2 for a null or empty
    // image, one too large for 32-bit raw sizes, or when storage cannot be
    // had (the texture is then empty).
    int load(const u8x4* pixels, int2 size);
    // Compresses the image with its mip chain (sides widened to multiples of
    // 4 by repeating the last column and row), in place of the data.
    void loadAndBuildMipmap(const u8x4* pixels, int2 size, float gamma);
    // Texel (x, y) of a level resampled to its widened size: the bilinear mix
    // of the source texels around ((x - 0.5) / scale), wrapping at the sides.
    static u8x4 lerp4(const u8x4* pixels, int x, int y, float2 scale, int2 size, float gamma);

    // Compresses the pixels once (with the mip chain when mipmapping is on);
    // a compressed texture is left as it is.
    int compile() override;

    void setTexCache(FileCache* cache) const override;
    float4 fetch(float u, float v, int level) const override;
    float4 get(int x, int y, int level) const override;
    uint32_t getRawSize() const override { return m_rawElementCount * 4u; }
    void getRaw(void* dst) const override;
    const void* begin() const override { return m_data.getSize() ? m_data.getPtr() : nullptr; }
    uint32_t getOptions() const override { return m_options; }
    bool isSwappedOut() const override { return m_data.getSize() == 0; }

    // Payload: width, height, element count, capacity, elements. Reading it
    // back recovers the layout (pixels, one block level or a mip chain) from
    // the size and the count; any other count leaves the texture empty.
    void serialize(StreamBase& stream) const override;
    void deserialize(StreamBase& stream, unsigned version) override;

    bool isCompressed() const { return m_compressed; }
    int2 getLevelSize(int level) const { return m_levelSizes[level]; }
    uint32_t getRawElementCount() const { return m_rawElementCount; }

    // Pixels before compression, blocks (4 elements each) after; empty while
    // the texture lives in the out-of-core cache.
    mutable Array<u8x4, 0> m_data;
    int2 m_levelSizes[MAX_TEXTURE_LOD_LEVEL] = {};
    uint32_t m_rawElementCount = 0;
    bool m_compressed = false;

private:
    void makeEmpty();
    // Compresses one level-0 image without a chain.
    void compressSingleLevel();
    // The level table of a chain of levels over a W x H level 0 (multiples
    // of 4), in elements; the total is 0 when it exceeds 32-bit raw sizes.
    struct Chain
    {
        uint32_t m_offsets[MAX_TEXTURE_LOD_LEVEL] = {};
        int2 m_sizes[MAX_TEXTURE_LOD_LEVEL] = {};
        uint64_t m_total = 0;
    };
    static Chain chainLayout(int W, int H, int levels);
    // Takes over a chain's table, level count and raw element count.
    void setLayout(const Chain& chain, int levels);
    // One raw element (4 bytes) or one block (16 bytes) from memory or,
    // swapped out, through the cache under the spin lock; false when it
    // cannot be read.
    bool readRaw(uint64_t element, void* dst, uint32_t bytes) const;
};
} // namespace Tarnel
