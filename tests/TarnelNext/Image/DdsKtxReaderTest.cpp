#include "ImageTestSupport.h"

#include "Common/Image/ImageIoDxt.h"

#include <Image/DxtDecoder.h>

#include <TextureFiles.h>

#include <array>
#include <tuple>

using TarnelNext::ImageIo;
using TarnelNext::int2;
using TextureFiles::DdsHeader;
using TextureFiles::Dx10Header;
using TextureFiles::KtxHeader;
using TextureFiles::Put32;

namespace nextimage
{
namespace
{
constexpr uint32_t fourCC(const char (&t)[5])
{
    return uint32_t(t[0]) | (uint32_t(t[1]) << 8) | (uint32_t(t[2]) << 16) | (uint32_t(t[3]) << 24);
}

void put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// An 8-byte colour block: endpoints and one index for every pixel.
Bytes colourBlock(uint16_t c0, uint16_t c1, uint32_t index)
{
    Bytes b;
    put16(b, c0);
    put16(b, c1);
    uint32_t indices = 0;
    for (int k = 0; k < 16; ++k)
        indices |= index << (2 * k);
    Put32(b, indices);
    return b;
}

// A DXT5 alpha half: endpoints and one 3-bit index for every pixel.
Bytes dxt5Alpha(uint8_t a0, uint8_t a1, unsigned index)
{
    Bytes b = {a0, a1};
    uint64_t bits = 0;
    for (int k = 0; k < 16; ++k)
        bits |= uint64_t(index) << (3 * k);
    for (int i = 0; i < 6; ++i)
        b.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    return b;
}

// A DXT3 alpha half: one 4-bit value for every pixel.
Bytes dxt3Alpha(unsigned nibble)
{
    return Bytes(8, static_cast<unsigned char>(nibble | (nibble << 4)));
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

using Rgba = std::array<unsigned char, 4>;

class DdsKtxTest : public nextimage::ImageIoFixture
{
protected:
    // Loads a file and, when it loads, checks that it is 8-bit RGBA of the
    // given size.
    const unsigned char* loadRgba(const std::string& name, const Bytes& file, int width, int height)
    {
        int2 size{0, 0};
        ImageIo::ImageProps props;
        const unsigned char* pixels = load(m_dir.Write(name, file), size, props);
        if (pixels)
        {
            EXPECT_EQ(size.x, width) << name;
            EXPECT_EQ(size.y, height) << name;
            EXPECT_EQ(props.componentType, 0u) << name;
            EXPECT_EQ(props.channelCount, 4) << name;
        }
        return pixels;
    }
};
} // namespace

TEST_F(DdsKtxTest, BlockFamiliesThroughDdsFiles)
{
    const Bytes red2blue = colourBlock(0xF800, 0x001F, 2);
    struct Case
    {
        const char* what;
        uint32_t fourCC;
        Bytes block;
        Rgba pixel;
    };
    const Case cases[] = {
        {"DXT1 four colours", fourCC("DXT1"), red2blue, {170, 0, 85, 255}},
        {"DXT1 transparent", fourCC("DXT1"), colourBlock(0x001F, 0xF800, 3), {0, 0, 0, 0}},
        {"DXT1 three-colour mid", fourCC("DXT1"), colourBlock(0x001F, 0xF800, 2), {127, 0, 127, 255}},
        {"DXT5 a0 > a1, index 1", fourCC("DXT5"), concat({dxt5Alpha(255, 0, 1), red2blue}), {170, 0, 85, 0}},
        {"DXT5 a0 <= a1, index 6", fourCC("DXT5"), concat({dxt5Alpha(0, 255, 6), red2blue}), {170, 0, 85, 0}},
        {"DXT5 a0 <= a1, index 7", fourCC("DXT5"), concat({dxt5Alpha(0, 255, 7), red2blue}), {170, 0, 85, 255}},
        {"DXT3 nibble 15", fourCC("DXT3"), concat({dxt3Alpha(15), red2blue}), {170, 0, 85, 254}},
        {"DXT3 nibble 8", fourCC("DXT3"), concat({dxt3Alpha(8), red2blue}), {170, 0, 85, 136}},
        // The colour half of a DXT3 block always has four colours.
        {"DXT3 nibble 9", fourCC("DXT3"), concat({dxt3Alpha(9), colourBlock(0x001F, 0xF800, 3)}),
         {170, 0, 85, 152}},
    };
    for (const Case& c : cases)
    {
        const unsigned char* pixels = loadRgba("block.dds", concat({DdsHeader(4, 4, 1, c.fourCC), c.block}), 4, 4);
        ASSERT_NE(pixels, nullptr) << c.what;
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ((Rgba{pixels[4 * k], pixels[4 * k + 1], pixels[4 * k + 2], pixels[4 * k + 3]}), c.pixel)
                << c.what << " pixel " << k;
    }
}

TEST_F(DdsKtxTest, EdgeBlocksAreClipped)
{
    // 5 x 3: two blocks across, one down; the second gives one column of
    // three rows.
    const Bytes file = concat({DdsHeader(5, 3, 1, fourCC("DXT1")), colourBlock(0xF800, 0xF800, 0),
                               colourBlock(0x07E0, 0x07E0, 0)});
    const unsigned char* pixels = loadRgba("edge.dds", file, 5, 3);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
        {
            const unsigned char* p = pixels + 4 * (y * 5 + x);
            const Rgba expected = x < 4 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
            EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), expected) << x << "," << y;
        }
}

TEST_F(DdsKtxTest, OnlyRgbaUnormBlockFormatsLoad)
{
    const Bytes block = colourBlock(0xF800, 0x001F, 2);
    const Bytes block16 = concat({dxt5Alpha(255, 0, 0), block});
    const uint32_t dx10 = fourCC("DX10");
    struct Case
    {
        const char* name;
        Bytes file;
        bool loads;
    };
    const Case cases[] = {
        {"bc1.dds", concat({DdsHeader(4, 4, 1, dx10), Dx10Header(71), block}), true},
        {"bc3.dds", concat({DdsHeader(4, 4, 1, dx10), Dx10Header(77), block16}), true},
        {"bc1srgb.dds", concat({DdsHeader(4, 4, 1, dx10), Dx10Header(72), block}), false},
        {"bc3srgb.dds", concat({DdsHeader(4, 4, 1, dx10), Dx10Header(78), block16}), false},
        // Uncompressed RGBA8.
        {"rgba8.dds",
         concat({DdsHeader(4, 4, 1, 0, 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), Bytes(64, 0x80)}), false},
        {"dxt5.ktx", concat({KtxHeader(0, 1, 0, 0x83F3, 4, 4, 0, 0, 1, 1), {16, 0, 0, 0}, block16}), true},
        // The RGB-only form of DXT1 and the sRGB forms are refused.
        {"rgbdxt1.ktx", concat({KtxHeader(0, 1, 0, 0x83F0, 4, 4, 0, 0, 1, 1), {8, 0, 0, 0}, block}), false},
        {"srgbdxt5.ktx", concat({KtxHeader(0, 1, 0, 0x8C4F, 4, 4, 0, 0, 1, 1), {16, 0, 0, 0}, block16}), false},
    };
    for (const Case& c : cases)
    {
        const unsigned char* pixels = loadRgba(c.name, c.file, 4, 4);
        EXPECT_EQ(pixels != nullptr, c.loads) << c.name;
        if (pixels)
        {
            EXPECT_EQ(pixels[0], 170) << c.name;
        }
    }

    // The size is reported once the container is read, also for a refused
    // format.
    int2 size{0, 0};
    int type = -1;
    int channels = -1;
    const TarnelNext::ImageIoDxt reader;
    EXPECT_EQ(reader.load(m_dir.Path("bc1srgb.dds").c_str(), size, type, channels), nullptr);
    EXPECT_EQ(size.x, 4);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(TarnelNext::ImageIoDxt::familyOf(131), 0);
}

TEST_F(DdsKtxTest, FirstLevelOfFirstFaceAndMissingBlocks)
{
    const Bytes red = colourBlock(0xF800, 0xF800, 0);
    const Bytes blue = colourBlock(0x001F, 0x001F, 0);
    // Two levels (8 x 8 then 4 x 4): only the first is decoded.
    const Bytes mipped = concat({DdsHeader(8, 8, 2, fourCC("DXT1")), red, red, red, red, blue});
    const unsigned char* pixels = loadRgba("mips.dds", mipped, 8, 8);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[4 * 63], 255);
    EXPECT_EQ(pixels[4 * 63 + 2], 0);

    // The same through KTX: a mip chain, and an array of two whose first
    // element is read.
    const Bytes ktxMips = concat({KtxHeader(0, 1, 0, 0x83F1, 8, 8, 0, 0, 1, 2), {32, 0, 0, 0}, red, red, red, red,
                                  {8, 0, 0, 0}, blue});
    const Bytes ktxArray = concat({KtxHeader(0, 1, 0, 0x83F1, 4, 4, 0, 2, 1, 1), {16, 0, 0, 0}, red, blue});
    for (const auto& [name, file, side] : {std::tuple{"mips.ktx", ktxMips, 8}, std::tuple{"array.ktx", ktxArray, 4}})
    {
        const unsigned char* first = loadRgba(name, file, side, side);
        ASSERT_NE(first, nullptr) << name;
        const size_t last = size_t(side) * side - 1;
        EXPECT_EQ(first[4 * last], 255) << name;
        EXPECT_EQ(first[4 * last + 2], 0) << name;
    }

    // A file short of its blocks, even by one byte, is refused.
    Bytes shortFile = mipped;
    shortFile.pop_back();
    EXPECT_EQ(loadRgba("short.dds", shortFile, 8, 8), nullptr);
    const Bytes headerOnly = DdsHeader(4096, 4096, 1, fourCC("DXT5"));
    EXPECT_EQ(loadRgba("header.dds", headerOnly, 4096, 4096), nullptr);

    // The decoder refuses a family it does not know and blocks the data
    // cannot hold.
    Bytes blocks = red;
    EXPECT_EQ(dds_load__DATA_ONLY(blocks.data(), 8, 4, 4, 4, 4, 1, 2), nullptr);
    EXPECT_EQ(dds_load__DATA_ONLY(blocks.data(), 8, 8, 4, 4, 4, 1, 1), nullptr);
}
} // namespace nextimage
