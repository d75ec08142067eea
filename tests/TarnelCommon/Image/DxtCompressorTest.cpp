/*
 * Checks the BC3 block coder against blocks built by hand from their fields, then against its own
 * output. The first tests feed hand-made blocks to decompressBlock and decompress, so the
 * decoder's arithmetic and texel addressing are pinned down without the encoder. The later tests
 * run compress on small images and judge the result through that decoder, within error bounds
 * worked out from the format. The last test covers the sizes and pointers that compress refuses,
 * and checks that refusal leaves the output alone.
 */
#include "Image/DxtCompressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using Tarnel::DxtCompressor;
using Tarnel::int2;
using Tarnel::u8x4;
using Tarnel::uint4;

// A BC3 block from its fields; alphaIndex/colourIndex give each texel's index
// from its number 4y + x.
template <typename AlphaIndex, typename ColourIndex>
uint4 makeBlock(unsigned a0, unsigned a1, AlphaIndex alphaIndex, unsigned c0, unsigned c1, ColourIndex colourIndex)
{
    // Sixteen 3-bit indices take 48 bits. Each index is widened to 64 bits before the shift,
    // because texel 15 moves by 45, which a 32-bit value cannot hold.
    uint64_t alphaBits = 0;
    uint32_t colourBits = 0;
    for (unsigned t = 0; t < 16; ++t)
    {
        alphaBits |= static_cast<uint64_t>(alphaIndex(t) & 7) << (3 * t);
        colourBits |= static_cast<uint32_t>(colourIndex(t) & 3) << (2 * t);
    }
    uint8_t bytes[16] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
    // Low byte first: byte 2 holds the indices of texels 0 and 1 and the low two bits of texel 2.
    for (int i = 0; i < 6; ++i)
        bytes[2 + i] = static_cast<uint8_t>(alphaBits >> (8 * i));
    bytes[8] = static_cast<uint8_t>(c0);
    bytes[9] = static_cast<uint8_t>(c0 >> 8);
    bytes[10] = static_cast<uint8_t>(c1);
    bytes[11] = static_cast<uint8_t>(c1 >> 8);
    std::memcpy(bytes + 12, &colourBits, 4);
    uint4 block;
    std::memcpy(&block, bytes, 16);
    return block;
}

// With the same indices in all texels, a test can read whichever position it likes and still get
// the one palette entry it asked for.
uint4 uniformBlock(unsigned a0, unsigned a1, unsigned alphaIndex, unsigned c0, unsigned c1, unsigned colourIndex)
{
    return makeBlock(a0, a1, [=](unsigned) { return alphaIndex; }, c0, c1, [=](unsigned) { return colourIndex; });
}

void expectTexel(const u8x4& t, int r, int g, int b, int a)
{
    EXPECT_EQ(t.r, r);
    EXPECT_EQ(t.g, g);
    EXPECT_EQ(t.b, b);
    EXPECT_EQ(t.a, a);
}

TEST(DxtCompressor, ColourInterpolationWorksOnTheFields)
{
    // The blend is taken on the 5:6:5 fields, truncated, and then widened by repeating the top
    // bits. White to black at index 2: red 2 * 31 / 3 = 20, widened to 160 + 5 = 165; green 2 * 63
    // / 3 = 42, widened to 168 + 2 = 170. Blending the widened values would give 2 * 255 / 3 = 170
    // for red as well.
    const struct
    {
        unsigned c0, c1, index;
        int r, g, b;
    } cases[] = {
        // Four-colour mode: c0 > c1.
        {0xFFFF, 0x0000, 0, 255, 255, 255},
        {0xFFFF, 0x0000, 1, 0, 0, 0},
        {0xFFFF, 0x0000, 2, 165, 170, 165},
        {0xFFFF, 0x0000, 3, 82, 85, 82},
        // Red 31 / green 0 / blue 0 against blue 31: fields expand separately.
        {0xF800, 0x001F, 2, 165, 0, 82},
        // Three-colour mode: c0 <= c1.
        {0x0000, 0xFFFF, 2, 123, 125, 123},
        {0x0000, 0xFFFF, 3, 0, 0, 0},
        {0x1234, 0x1234, 2, 16, 69, 165},
        {0x1234, 0x1234, 3, 0, 0, 0},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << tc.c0 << " " << tc.c1 << " " << tc.index);
        // Equal alpha endpoints with index 0 give 77 in both colour modes, even for the black of
        // index 3.
        expectTexel(DxtCompressor::decompressBlock(uniformBlock(77, 77, 0, tc.c0, tc.c1, tc.index), 1, 2), tc.r,
                    tc.g, tc.b, 77);
    }
}

TEST(DxtCompressor, AlphaLevels)
{
    // a0 > a1 selects sevenths, otherwise fifths plus the constants 0 and 255; equal endpoints
    // fall in the second group. Divisions truncate: (6 * 200 + 10) / 7 = 172, and (4 * 10 + 200) /
    // 5 = 48.
    const struct
    {
        unsigned a0, a1, index;
        int alpha;
    } cases[] = {
        {200, 10, 0, 200}, {200, 10, 1, 10}, {200, 10, 2, 172}, {200, 10, 7, 37},  // eight levels
        {10, 200, 0, 10},  {10, 200, 1, 200}, {10, 200, 2, 48}, {10, 200, 5, 162}, // six levels
        {10, 200, 6, 0},   {10, 200, 7, 255}, {90, 90, 6, 0},   {90, 90, 7, 255},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(testing::Message() << tc.a0 << " " << tc.a1 << " " << tc.index);
        EXPECT_EQ(DxtCompressor::decompressBlock(uniformBlock(tc.a0, tc.a1, tc.index, 0xFFFF, 0, 0), 3, 3).a,
                  tc.alpha);
    }
}

TEST(DxtCompressor, IndicesAreReadPerTexel)
{
    // Every texel its own alpha index and colour index.
    const uint4 block = makeBlock(
        255, 0, [](unsigned t) { return t % 8; }, 0xFFFF, 0x0000, [](unsigned t) { return (t / 3) % 4; });
    // The two patterns repeat at different rates, so a wrong bit offset or swapped x and y shows
    // up. Texel (1, 2) is t = 9: alpha index 1 gives 0, colour index 3 gives 82.
    const int alphaLevels[8] = {255, 0, 218, 182, 145, 109, 72, 36};
    const int grey[4] = {255, 0, 165, 82};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const unsigned t = static_cast<unsigned>(4 * y + x);
            const u8x4 texel = DxtCompressor::decompressBlock(block, x, y);
            EXPECT_EQ(texel.a, alphaLevels[t % 8]);
            EXPECT_EQ(texel.r, grey[(t / 3) % 4]);
        }
}

TEST(DxtCompressor, BlockArrayIsRowsOfTiles)
{
    // An 8 x 8 image: four blocks, each a different solid colour index.
    std::vector<unsigned> blocks(4 * 4);
    for (unsigned n = 0; n < 4; ++n)
    {
        // The alpha value n * 10 names the block. Texel (2, 6) lies in tile column 0, row 1, so it
        // must come from block 2 and read 20.
        const uint4 b = uniformBlock(n * 10, n * 10, 0, 0xFFFF, 0x0000, n);
        std::memcpy(&blocks[n * 4], &b, 16);
    }
    const int2 size{8, 8};
    EXPECT_EQ(DxtCompressor::decompress(blocks.data(), size, 1, 1).a, 0);
    EXPECT_EQ(DxtCompressor::decompress(blocks.data(), size, 5, 2).a, 10);
    EXPECT_EQ(DxtCompressor::decompress(blocks.data(), size, 2, 6).a, 20);
    EXPECT_EQ(DxtCompressor::decompress(blocks.data(), size, 7, 7).a, 30);

    // In an 8 x 4 image (5, 2) is texel (1, 2) of the second block.
    std::vector<unsigned> pair(8);
    const uint4 first = uniformBlock(1, 1, 0, 0, 0, 0);
    // Endpoints 0 and 255 select six levels, where index 7 is 255 and index 6 is 0. Texel 9 alone
    // gets index 7, so a wrong position inside the block reads 0, and the wrong block reads 1.
    const uint4 second = makeBlock(
        0, 255, [](unsigned t) { return t == 4 * 2 + 1 ? 7u : 6u; }, 0, 0, [](unsigned) { return 0u; });
    std::memcpy(&pair[0], &first, 16);
    std::memcpy(&pair[4], &second, 16);
    EXPECT_EQ(DxtCompressor::decompress(pair.data(), int2{8, 4}, 5, 2).a, 255);
    EXPECT_EQ(DxtCompressor::decompress(pair.data(), int2{8, 4}, 4, 2).a, 0);
    EXPECT_EQ(DxtCompressor::decompress(pair.data(), int2{8, 4}, 1, 2).a, 1);
}

std::vector<u8x4> gradientImage(int w, int h)
{
    std::vector<u8x4> img(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Within one block the colour channels are linear in t, so the colours lie on one
            // line, which the bound in the next test relies on. For the widest image used, 8
            // texels, t reaches 19 and the channels end at 191, 86, 157 and 46, so no cast to a
            // byte wraps.
            const int t = x + 4 * (y % 4);
            img[static_cast<size_t>(y) * w + x] =
                Tarnel::make_u8x4(static_cast<uint8_t>(20 + 9 * t), static_cast<uint8_t>(200 - 6 * t),
                                  static_cast<uint8_t>(60 + 3 * t + 40 * (x / 4)), static_cast<uint8_t>(255 - 11 * t));
        }
    return img;
}

TEST(DxtCompressor, CompressThenDecompressStaysWithinTheBc3Bound)
{
    for (const int2 size : {int2{4, 4}, int2{8, 4}})
    {
        SCOPED_TRACE(size.x);
        const auto img = gradientImage(size.x, size.y);
        // Four words per block. The fill pattern keeps a block that was not written from looking
        // like zeros.
        std::vector<unsigned> blocks(static_cast<size_t>(size.x / 4) * (size.y / 4) * 4, 0xDEADBEEF);
        ASSERT_TRUE(DxtCompressor::compress(img.data(), size, blocks.data()));

        for (int bx = 0; bx < size.x; bx += 4)
        {
            // Per block: colours on one line come within a sixth of the block's
            // channel range plus the 5:6:5 endpoint rounding, alpha within a
            // fourteenth of its range plus one for the truncating decoder.
            int lo[4] = {255, 255, 255, 255};
            int hi[4] = {0, 0, 0, 0};
            for (int y = 0; y < 4; ++y)
                for (int x = bx; x < bx + 4; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                    {
                        lo[ch] = std::min<int>(lo[ch], img[static_cast<size_t>(y) * size.x + x][ch]);
                        hi[ch] = std::max<int>(hi[ch], img[static_cast<size_t>(y) * size.x + x][ch]);
                    }
            // About half a step of a 5-bit and a 6-bit field. In the first block red runs from 20
            // to 155, so its bound is 135 / 6 + 4 + 1 = 27; alpha runs from 90 to 255, so its
            // bound is 165 / 14 + 1 = 12.
            const int quantisation[3] = {4, 2, 4};
            for (int y = 0; y < 4; ++y)
                for (int x = bx; x < bx + 4; ++x)
                {
                    const u8x4 source = img[static_cast<size_t>(y) * size.x + x];
                    const u8x4 decoded = DxtCompressor::decompress(blocks.data(), size, x, y);
                    for (int ch = 0; ch < 3; ++ch)
                        EXPECT_LE(std::abs(decoded[ch] - source[ch]), (hi[ch] - lo[ch]) / 6 + quantisation[ch] + 1)
                            << "channel " << ch << " at " << x << "," << y;
                    EXPECT_LE(std::abs(decoded.a - source.a), (hi[3] - lo[3]) / 14 + 1) << x << "," << y;
                }
        }
        // Each block is the one compressBlock makes of its tile.
        for (int bx = 0; bx < size.x; bx += 4)
        {
            unsigned char tile[64];
            // The tile is packed at 16 bytes a row, while the image rows are size.x texels apart,
            // so the rows are copied one by one.
            for (int row = 0; row < 4; ++row)
                std::memcpy(tile + 16 * row, &img[static_cast<size_t>(row) * size.x + bx], 16);
            const uint4 expected = DxtCompressor::compressBlock(tile);
            // A block covers 4 texels across and fills 4 words, so in an image one block high bx
            // is also the word index.
            EXPECT_EQ(std::memcmp(&expected, &blocks[static_cast<size_t>(bx)], 16), 0);
        }
    }
}

TEST(DxtCompressor, SolidBlocksRoundTripClosely)
{
    std::vector<u8x4> img(16, Tarnel::make_u8x4(93, 171, 18, 140));
    uint4 block;
    ASSERT_TRUE(DxtCompressor::compress(img.data(), int2{4, 4}, &block.x));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const u8x4 t = DxtCompressor::decompressBlock(block, x, y);
            EXPECT_NEAR(t.r, 93, 4);
            EXPECT_NEAR(t.g, 171, 2);
            EXPECT_NEAR(t.b, 18, 4);
            // Alpha endpoints keep all eight bits, so a constant alpha comes back exactly.
            EXPECT_EQ(t.a, 140);
        }
}

TEST(DxtCompressor, RefusesSidesThatAreNotMultiplesOfFour)
{
    const std::vector<u8x4> img(8 * 8, Tarnel::make_u8x4(1, 2, 3, 4));
    std::vector<unsigned> blocks(64, 0xA5A5A5A5);
    const auto untouched = [&] {
        return std::all_of(blocks.begin(), blocks.end(), [](unsigned v) { return v == 0xA5A5A5A5; });
    };
    // The negative sizes are multiples of four, so a remainder test by itself would let them
    // through.
    for (const int2 size : {int2{6, 4}, int2{4, 6}, int2{5, 5}, int2{-4, 4}, int2{4, -4}})
    {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        EXPECT_FALSE(DxtCompressor::compress(img.data(), size, blocks.data()));
        EXPECT_TRUE(untouched());
    }
    // Empty images have no blocks.
    EXPECT_TRUE(DxtCompressor::compress(img.data(), int2{0, 4}, blocks.data()));
    EXPECT_TRUE(DxtCompressor::compress(img.data(), int2{4, 0}, blocks.data()));
    EXPECT_TRUE(untouched());
    EXPECT_FALSE(DxtCompressor::compress(nullptr, int2{4, 4}, blocks.data()));
    EXPECT_FALSE(DxtCompressor::compress(img.data(), int2{4, 4}, nullptr));
}

} // namespace
