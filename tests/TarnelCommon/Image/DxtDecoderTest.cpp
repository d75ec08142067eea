#include "Image/DxtDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
struct DxtFree
{
    void operator()(unsigned char* p) const { std::free(p); }
};
using DxtPixels = std::unique_ptr<unsigned char, DxtFree>;

// A DXT1 block: endpoints c0, c1 (RGB 5:6:5) and one 2-bit index per texel.
std::vector<unsigned char> dxtMakeBlock(uint16_t c0, uint16_t c1, const int (&index)[16])
{
    uint32_t bits = 0;
    for (int k = 0; k < 16; ++k)
        bits |= static_cast<uint32_t>(index[k]) << (2 * k);
    return {static_cast<unsigned char>(c0), static_cast<unsigned char>(c0 >> 8), static_cast<unsigned char>(c1),
            static_cast<unsigned char>(c1 >> 8), static_cast<unsigned char>(bits),
            static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits >> 16),
            static_cast<unsigned char>(bits >> 24)};
}

constexpr int kDxtRamp[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
constexpr uint16_t kDxtRed = 0xF800;
constexpr uint16_t kDxtBlue = 0x001F;

void expectDxtPixel(const unsigned char* p, int r, int g, int b, int a)
{
    EXPECT_EQ(p[0], r);
    EXPECT_EQ(p[1], g);
    EXPECT_EQ(p[2], b);
    EXPECT_EQ(p[3], a);
}

TEST(DxtDecoder, Dxt1FourAndThreeColourBlocks)
{
    // c0 above c1: four opaque colours, the middle two at thirds.
    std::vector<unsigned char> block = dxtMakeBlock(kDxtRed, kDxtBlue, kDxtRamp);
    DxtPixels four(dds_load__DATA_ONLY(block.data(), 8, 4, 4, 4, 4, 1, 1));
    ASSERT_TRUE(four);
    expectDxtPixel(four.get() + 0, 255, 0, 0, 255);
    expectDxtPixel(four.get() + 4, 0, 0, 255, 255);
    expectDxtPixel(four.get() + 8, 170, 0, 85, 255);
    expectDxtPixel(four.get() + 12, 85, 0, 170, 255);
    expectDxtPixel(four.get() + 60, 85, 0, 170, 255); // row 3 repeats the ramp

    // c0 not above c1: the midpoint and a transparent black.
    block = dxtMakeBlock(kDxtBlue, kDxtRed, kDxtRamp);
    DxtPixels three(dds_load__DATA_ONLY(block.data(), 8, 4, 4, 4, 4, 1, 1));
    ASSERT_TRUE(three);
    expectDxtPixel(three.get() + 8, 127, 0, 127, 255);
    expectDxtPixel(three.get() + 12, 0, 0, 0, 0);

    // Five-bit 16 widens to 132, six-bit 63 to 255.
    block = dxtMakeBlock(static_cast<uint16_t>((16 << 11) | (63 << 5)), 0, kDxtRamp);
    DxtPixels widened(dds_load__DATA_ONLY(block.data(), 8, 4, 4, 4, 4, 1, 1));
    ASSERT_TRUE(widened);
    expectDxtPixel(widened.get(), 132, 255, 0, 255);
}

TEST(DxtDecoder, ClipsBlocksAtTheImageEdges)
{
    // 5 x 3 texels: two blocks across, one down; the second block's first
    // column becomes the image's last.
    const int allZero[16] = {};
    std::vector<unsigned char> data = dxtMakeBlock(kDxtRed, kDxtBlue, allZero);
    const std::vector<unsigned char> second = dxtMakeBlock(kDxtBlue, kDxtRed, allZero);
    data.insert(data.end(), second.begin(), second.end());
    DxtPixels image(dds_load__DATA_ONLY(data.data(), 16, 5, 3, 4, 4, 1, 1));
    ASSERT_TRUE(image);
    for (int y = 0; y < 3; ++y)
    {
        expectDxtPixel(image.get() + (y * 5 + 3) * 4, 255, 0, 0, 255);
        expectDxtPixel(image.get() + (y * 5 + 4) * 4, 0, 0, 255, 255);
    }
}

TEST(DxtDecoder, Dxt3AndDxt5Alpha)
{
    const std::vector<unsigned char> colour = dxtMakeBlock(kDxtRed, kDxtRed, {});
    // DXT3: explicit nibbles, 15 widening to 254.
    std::vector<unsigned char> dxt3 = {0xF0, 0, 0, 0, 0, 0, 0, 0};
    dxt3.insert(dxt3.end(), colour.begin(), colour.end());
    DxtPixels a3(dds_load__DATA_ONLY(dxt3.data(), 16, 4, 4, 4, 4, 1, 3));
    ASSERT_TRUE(a3);
    expectDxtPixel(a3.get(), 255, 0, 0, 0);
    expectDxtPixel(a3.get() + 4, 255, 0, 0, 254);

    // DXT5 with a0 > a1: eight levels; index 2 is (6 a0 + a1) / 7.
    std::vector<unsigned char> dxt5 = {255, 0, 2, 0, 0, 0, 0, 0};
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    DxtPixels a5(dds_load__DATA_ONLY(dxt5.data(), 16, 4, 4, 4, 4, 1, 5));
    ASSERT_TRUE(a5);
    EXPECT_EQ(a5.get()[3], 218);
    EXPECT_EQ(a5.get()[7], 255);
    // a0 <= a1: six levels plus 0 and 255 (index 6 and 7).
    dxt5 = {0, 255, 6 | (7 << 3), 0, 0, 0, 0, 0}; // texel 0: index 6, texel 1: index 7
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    DxtPixels b5(dds_load__DATA_ONLY(dxt5.data(), 16, 4, 4, 4, 4, 1, 5));
    ASSERT_TRUE(b5);
    EXPECT_EQ(b5.get()[3], 0);
    EXPECT_EQ(b5.get()[7], 255);
}

TEST(DxtDecoder, ChannelConversionAndRefusals)
{
    std::vector<unsigned char> block = dxtMakeBlock(kDxtRed, kDxtBlue, kDxtRamp);
    // Four decoded channels to three: colour only.
    DxtPixels rgb(dds_load__DATA_ONLY(block.data(), 8, 4, 4, 4, 3, 1, 1));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb.get()[3], 0);
    EXPECT_EQ(rgb.get()[5], 255);
    // To one channel: the luma (77 r + 150 g + 29 b) >> 8 of red.
    DxtPixels grey(dds_load__DATA_ONLY(block.data(), 8, 4, 4, 4, 1, 1, 1));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey.get()[0], (77 * 255) >> 8);
    // An opaque image without a wanted count drops its alpha.
    DxtPixels opaque(dds_load__DATA_ONLY(block.data(), 8, 4, 4, 4, 0, 1, 1));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque.get()[3], 0);

    struct DxtRefused
    {
        unsigned size, width, height;
        int family;
    };
    const DxtRefused cases[] = {
        {8, 4, 4, 2}, // no such family
        {7, 4, 4, 1}, // one byte short of the block
        {8, 5, 4, 1}, // a second block column is missing
        {8, 0, 4, 1}, // empty image
    };
    for (const DxtRefused& c : cases)
    {
        SCOPED_TRACE(c.family * 100 + c.size);
        DxtPixels none(dds_load__DATA_ONLY(block.data(), c.size, c.width, c.height, 4, 4, 1, c.family));
        EXPECT_FALSE(none);
    }
}
} // namespace
