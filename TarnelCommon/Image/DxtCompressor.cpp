/*
 * Turns RGBA images into 16-byte blocks through stb_dxt and reads single texels back without
 * unpacking the rest. compress cuts the image into 4 x 4 tiles and hands each to compressBlock;
 * decompress locates the block holding a texel and leaves the bit work to decompressBlock. No
 * state is kept between calls, so decompress needs the same width that compress was given.
 */
#include "Image/DxtCompressor.h"

#include <stb/stb_dxt.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Tarnel
{
namespace
{
// Alpha from the block's two endpoints and the texel's 3-bit index: eight
// levels when a0 > a1, otherwise six levels plus 0 and 255.
inline unsigned decodeAlpha(unsigned a0, unsigned a1, unsigned i)
{
    if (i == 0)
        return a0;
    if (i == 1)
        return a1;
    // The weights sum to 7: with a0 = 200 and a1 = 60, index 2 gives (200 * 6 + 60 * 1) / 7 = 180
    // and index 7 gives 80.
    if (a0 > a1)
        return (a0 * (8 - i) + a1 * (i - 1)) / 7;
    if (i == 6)
        return 0;
    if (i == 7)
        return 255;
    return (a0 * (6 - i) + a1 * (i - 1)) / 5;
}

// One 5- or 6-bit colour field from its two endpoint values and the 2-bit
// index; the interpolation works on the fields before their expansion.
inline unsigned decodeField(unsigned f0, unsigned f1, unsigned j, bool fourColours)
{
    switch (j)
    {
    case 0:
        return f0;
    case 1:
        return f1;
    case 2:
        return fourColours ? (2 * f0 + f1) / 3 : (f0 + f1) / 2;
    default:
        return fourColours ? (f0 + 2 * f1) / 3 : 0;
    }
}
} // namespace

uint4 DxtCompressor::compressBlock(const unsigned char* texels)
{
    unsigned char bytes[16];
    stb_compress_dxt_block(bytes, texels, 1, STB_DXT_NORMAL);
    uint4 block;
    std::memcpy(&block, bytes, sizeof(bytes));
    return block;
}

bool DxtCompressor::compress(const u8x4* texels, const int2& size, unsigned int* blocks)
{
    const int w = size.x;
    const int h = size.y;
    if (w < 0 || h < 0 || (w & 3) != 0 || (h & 3) != 0)
        return false;
    // Tested after the multiple-of-4 rule but before the pointers: 0 x 8 succeeds even with null
    // pointers, while 0 x 5 is refused.
    if (w == 0 || h == 0)
        return true;
    if (texels == nullptr || blocks == nullptr)
        return false;

    const size_t width = static_cast<size_t>(w);
    unsigned int* out = blocks;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4)
        {
            unsigned char tile[64];
            for (int row = 0; row < 4; ++row)
                std::memcpy(tile + row * 16, texels + (static_cast<size_t>(y) + row) * width + x, 16);
            const uint4 block = compressBlock(tile);
            std::memcpy(out, &block, sizeof(block));
            out += 4;
        }
    return true;
}

u8x4 DxtCompressor::decompressBlock(const uint4& block, int x, int y)
{
    const unsigned texel = static_cast<unsigned>(((y & 3) << 2) | (x & 3));

    const unsigned a0 = block.x & 0xff;
    const unsigned a1 = (block.x >> 8) & 0xff;
    // The 48 index bits span two words and are joined before shifting: texel 5 uses bits 15 to 17,
    // one from block.x and two from block.y.
    const uint64_t alphaIndices = (static_cast<uint64_t>(block.y) << 16) | (block.x >> 16);
    const unsigned alpha = decodeAlpha(a0, a1, static_cast<unsigned>(alphaIndices >> (3 * texel)) & 7);

    const unsigned c0 = block.z & 0xffff;
    const unsigned c1 = block.z >> 16;
    const unsigned j = (block.w >> (2 * texel)) & 3;
    const bool fourColours = c0 > c1;
    const unsigned r = decodeField(c0 >> 11, c1 >> 11, j, fourColours);
    const unsigned g = decodeField((c0 >> 5) & 0x3f, (c1 >> 5) & 0x3f, j, fourColours);
    const unsigned b = decodeField(c0 & 0x1f, c1 & 0x1f, j, fourColours);

    // Repeating the top bits in the low ones stretches each field over the whole byte: a 5-bit 31
    // becomes 255, 16 becomes 132 and 0 stays 0.
    return make_u8x4(static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 2) | (g >> 4)),
                     static_cast<uint8_t>((b << 3) | (b >> 2)), static_cast<uint8_t>(alpha));
}

u8x4 DxtCompressor::decompress(const unsigned int* blocks, const int2& size, int x, int y)
{
    // With size.x = 16, texel (9, 6) lies in block 1 * 4 + 2 = 6, at blocks + 24, as its texel (1,
    // 2).
    const size_t blocksPerRow = static_cast<size_t>(size.x / 4);
    const size_t index = static_cast<size_t>(y / 4) * blocksPerRow + static_cast<size_t>(x / 4);
    uint4 block;
    std::memcpy(&block, blocks + index * 4, sizeof(block));
    return decompressBlock(block, x % 4, y % 4);
}
} // namespace Tarnel
