/*
 * Feeds hand-built DDS and KTX files to the image decoder through DecodeBoth and checks the cache
 * entry or the error that comes back. A test joins header bytes with a patterned payload, and
 * ExpectTexture compares the format code, dimensions, level count and stored bytes. The expected
 * layout is image by image, with the levels of one image kept together. KTX input runs level by
 * level, so it has to be regrouped and stripped of its size words and padding. Input that does not
 * fit its own header has to fail with an I/O error.
 */
#include <gtest/gtest.h>

#include "ImageFixtures.h"

using namespace ImageFixtures;

namespace {

// The codes are little-endian words, so the first letter is the lowest byte: 0x44 is "D", 0x58 is
// "X", 0x54 is "T" and the top byte 0x31 is "1".
constexpr uint32_t kDxt1 = 0x31545844; // "DXT1"
constexpr uint32_t kDxt5 = 0x35545844; // "DXT5"
constexpr uint32_t kDx10 = 0x30315844; // "DX10"
constexpr uint32_t kDdpfRgb = 0x40, kDdpfAlphaPixels = 0x1, kDdpfLuminance = 0x20000;
// The cube flag 0x200 is joined with the six face bits in 0xFC00, so the header announces a
// complete cube map.
constexpr uint32_t kCubeAllFaces = 0x200 | 0xFC00, kVolume = 0x200000;

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// BC3 level sizes of a 16 x 16 texture: 256, 64, 16, 16, 16.
constexpr uint64_t kBc3ChainBytes = 368;

void ExpectTexture(const Outcome& outcome, uint32_t code, uint32_t width, uint32_t height, uint32_t depth,
                   uint32_t levels, const Bytes& data)
{
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // file.
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    const ObImageCache::Entry& e = outcome.entry;
    EXPECT_EQ(e.compressedFormat, code);
    // Both format fields are expected to be 4 whatever the file holds, one-channel L8 included, so
    // compressedFormat is what tells the formats apart.
    EXPECT_EQ(e.format.num_components, 4u);
    EXPECT_EQ(e.format.type, 4u);
    EXPECT_EQ(e.desc.image_width, width);
    EXPECT_EQ(e.desc.image_height, height);
    EXPECT_EQ(e.desc.image_depth, depth);
    // The pitches stay 0 for uncompressed data too, so a row size cannot be taken from the
    // descriptor.
    EXPECT_EQ(e.desc.image_row_pitch, 0u);
    EXPECT_EQ(e.desc.image_slice_pitch, 0u);
    EXPECT_EQ(e.mipLevelCount, levels);
    EXPECT_EQ(e.sizeInBytes, data.size());
    EXPECT_EQ(PixelBytes(e), data);
    EXPECT_EQ(e.gamma, -1.0f);
    EXPECT_EQ(e.srgb, 255);
}

} // namespace

TEST(TextureContainer, DdsBc3KeepsEveryLevelCompressed)
{
    TempDir dir;
    const Bytes data = Pattern(kBc3ChainBytes);
    // A four-character code and a DX10 header with format 77 have to give the same code, 50, while
    // format 78 gives 51 for identical bytes.
    ExpectTexture(DecodeBoth(dir, ".dds", Concat({DdsHeader(16, 16, 5, kDxt5), data})), 50, 16, 16, 1, 5, data);
    ExpectTexture(DecodeBoth(dir, ".dds", Concat({DdsHeader(16, 16, 5, kDx10), Dx10Header(77), data})), 50, 16, 16,
                  1, 5, data);
    ExpectTexture(DecodeBoth(dir, ".dds", Concat({DdsHeader(16, 16, 5, kDx10), Dx10Header(78), data})), 51, 16, 16,
                  1, 5, data);
    // The container decides, not the extension.
    ExpectTexture(DecodeBoth(dir, ".ktx", Concat({DdsHeader(16, 16, 5, kDxt5), data})), 50, 16, 16, 1, 5, data);
}

TEST(TextureContainer, DdsFormatsMapToTheirCodes)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        Bytes header;
        uint64_t bytes; // of a 4 x 4 base level without mipmaps
        uint32_t code;
    };
    // The sizes follow from 16 texels: 4 bytes each give 64, 16 bytes give 256, 2 bytes give 32,
    // and BC7 stores the whole 4 x 4 block in 16. Rows marked "no code" still have to load with
    // their bytes intact and report 0.
    const Case cases[] = {
        {"DX10 RGBA8", Concat({DdsHeader(4, 4, 1, kDx10), Dx10Header(28)}), 64, 16},
        {"DX10 RGBA32F", Concat({DdsHeader(4, 4, 1, kDx10), Dx10Header(2)}), 256, 1},
        {"DX10 BGRA8 sRGB", Concat({DdsHeader(4, 4, 1, kDx10), Dx10Header(91)}), 64, 59},
        {"DX10 BC7 (no code)", Concat({DdsHeader(4, 4, 1, kDx10), Dx10Header(98)}), 16, 0},
        {"A8R8G8B8", DdsHeader(4, 4, 1, 0, kDdpfRgb | kDdpfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 64,
         58},
        {"A8B8G8R8 (no code)", DdsHeader(4, 4, 1, 0, kDdpfRgb | kDdpfAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000,
                                         0xFF000000),
         64, 0},
        {"R5G6B5", DdsHeader(4, 4, 1, 0, kDdpfRgb, 16, 0xF800, 0x7E0, 0x1F, 0), 32, 56},
        {"L8", DdsHeader(4, 4, 1, 0, kDdpfLuminance, 8, 0xFF, 0, 0, 0), 16, 41},
        {"half RGBA", DdsHeader(4, 4, 1, 113), 128, 4},
    };
    for (const Case& c : cases) {
        const Bytes data = Pattern(c.bytes);
        const Outcome outcome = DecodeBoth(dir, ".dds", Concat({c.header, data}));
        // ExpectTexture does not know the row it checks, so the trace adds the row's name to its
        // failures.
        SCOPED_TRACE(c.name);
        ExpectTexture(outcome, c.code, 4, 4, 1, 1, data);
    }
}

TEST(TextureContainer, DdsCubeMapsArraysAndVolumesHoldEveryImage)
{
    TempDir dir;
    // Six DXT1 faces of 8 x 8 with two levels: (32 + 8) bytes each.
    const Bytes cube = Pattern(6 * 40);
    // Depth stays 1 for the six faces; in these checks they show only in the data size of 240
    // bytes. A DDS file already stores each face with its levels, so the payload is expected back
    // unchanged.
    ExpectTexture(DecodeBoth(dir, ".dds", Concat({DdsHeader(8, 8, 2, kDxt1, 0x4, 0, 0, 0, 0, 0, kCubeAllFaces), cube})),
                  46, 8, 8, 1, 2, cube);
    // A DX10 array of three 4 x 4 RGBA8 images.
    const Bytes array = Pattern(3 * 64);
    ExpectTexture(DecodeBoth(dir, ".dds", Concat({DdsHeader(4, 4, 1, kDx10), Dx10Header(28, 3, 0, 3), array})), 16, 4,
                  4, 1, 1, array);
    // A 4 x 4 x 4 L8 volume with three levels: 64 + 8 + 1 bytes.
    const Bytes volume = Pattern(73);
    // Depth halves along with width and height: 4 x 4 x 4, then 2 x 2 x 2, then 1. The entry
    // reports the depth of the base level.
    ExpectTexture(
        DecodeBoth(dir, ".dds",
                   Concat({DdsHeader(4, 4, 3, 0, kDdpfLuminance, 8, 0xFF, 0, 0, 0, kVolume, 4), volume})),
        41, 4, 4, 4, 3, volume);
}

TEST(TextureContainer, KtxLevelsAndFacesLandInTheSameLayoutAsDds)
{
    TempDir dir;
    // BC3 16 x 16, five levels, each preceded by its size.
    const Bytes data = Pattern(kBc3ChainBytes);
    // Compressed KTX data has type and format 0 and is known by its internal format alone. The
    // depth of 0 marks a 2D texture, which the entry reports as depth 1.
    Bytes ktx = KtxHeader(0, 1, 0, 0x83F3, 16, 16, 0, 0, 1, 5);
    uint64_t offset = 0;
    // Each size here is a multiple of 4, so no padding is needed between the levels.
    for (uint64_t size : {256, 64, 16, 16, 16}) {
        Put32(ktx, static_cast<uint32_t>(size));
        ktx.insert(ktx.end(), data.begin() + offset, data.begin() + offset + size);
        offset += size;
    }
    ExpectTexture(DecodeBoth(dir, ".ktx", ktx), 50, 16, 16, 1, 5, data);

    // RGB8 rows of 3 pixels are padded to 12 bytes in the file, not in the record.
    Bytes rgb = KtxHeader(0x1401, 1, 0x1907, 0x8051, 3, 2, 0, 0, 1, 1);
    const Bytes tight = Pattern(18);
    // The size word counts the padded rows, 2 x 12 = 24, while the record keeps 2 x 9 = 18 bytes.
    Put32(rgb, 24);
    for (int row = 0; row < 2; ++row) {
        rgb.insert(rgb.end(), tight.begin() + row * 9, tight.begin() + row * 9 + 9);
        rgb.insert(rgb.end(), {0xEE, 0xEE, 0xEE});
    }
    ExpectTexture(DecodeBoth(dir, ".ktx", rgb), 0, 3, 2, 1, 1, tight);

    // A cube map that is not an array: each face is sized on its own; two levels.
    Bytes cube = KtxHeader(0x1401, 1, 0x80E1, 0x8058, 2, 2, 0, 0, 6, 2);
    const Bytes faces = Pattern(6 * (16 + 4));
    Bytes expected;
    for (int face = 0; face < 6; ++face)
        expected.insert(expected.end(), faces.begin() + face * 20, faces.begin() + face * 20 + 20);
    // The size word covers a single face, 2 x 2 x 4 = 16 bytes, although six faces follow it.
    Put32(cube, 16);
    // The file holds the base level of all six faces before any second level. In the record face 1
    // takes bytes 20 to 39, with its second level at 36, so the reader has to gather it from two
    // places.
    for (int face = 0; face < 6; ++face)
        cube.insert(cube.end(), expected.begin() + face * 20, expected.begin() + face * 20 + 16);
    Put32(cube, 4);
    for (int face = 0; face < 6; ++face)
        cube.insert(cube.end(), expected.begin() + face * 20 + 16, expected.begin() + face * 20 + 20);
    ExpectTexture(DecodeBoth(dir, ".ktx", cube), 58, 2, 2, 1, 2, expected);

    // GL_RGBA8 in byte order has no code.
    Bytes rgba = KtxHeader(0x1401, 1, 0x1908, 0x8058, 1, 1, 0, 0, 1, 1);
    Put32(rgba, 4);
    rgba.insert(rgba.end(), {1, 2, 3, 4});
    ExpectTexture(DecodeBoth(dir, ".ktx", rgba), 0, 1, 1, 1, 1, Bytes{1, 2, 3, 4});
}

TEST(TextureContainer, FormatsOutsideTheTableLoadWithCodeZero)
{
    TempDir dir;
    const Bytes texels = Pattern(64);
    // A DXGI format and a four-character code the reader has no layout for:
    // the bytes after the header, as stored.
    ExpectTexture(DecodeBoth(dir, ".dds", Concat({DdsHeader(4, 4, 1, kDx10), Dx10Header(190), texels})), 0, 4, 4, 1,
                  1, texels);
    ExpectTexture(DecodeBoth(dir, ".dds", Concat({DdsHeader(4, 4, 1, 0x31495451), texels})), 0, 4, 4, 1, 1, texels);
    // Uncompressed with channel masks outside the table: sized by its bit count.
    const Bytes masked = DdsHeader(4, 4, 1, 0, kDdpfRgb, 32, 0xFF, 0xFF00, 0, 0xFFFF0000);
    // 4 x 4 texels of 32 bits make 64 bytes; the 8 bytes after them have to be left out of the
    // record.
    ExpectTexture(DecodeBoth(dir, ".dds", Concat({masked, texels, Pattern(8)})), 0, 4, 4, 1, 1, texels);
    // KTX with an unknown GL format: each level by its image size.
    Bytes ktx = KtxHeader(0x1401, 1, 0x1234, 0x1234, 2, 2, 0, 0, 1, 2);
    Put32(ktx, 6);
    // Level data is padded to a multiple of 4, so 6 bytes take up 8 here and 2 take up 4 below.
    // The record holds the 6 + 2 bytes that the size words count.
    ktx.insert(ktx.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    Put32(ktx, 2);
    ktx.insert(ktx.end(), {7, 8, 0, 0});
    ExpectTexture(DecodeBoth(dir, ".ktx", ktx), 0, 2, 2, 1, 2, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
}

TEST(TextureContainer, RefusesSizesTheFileCannotHold)
{
    TempDir dir;
    const Bytes data = Pattern(kBc3ChainBytes);
    Bytes shortLevel = KtxHeader(0, 1, 0, 0x83F3, 16, 16, 0, 0, 1, 1);
    Put32(shortLevel, 255); // one byte short of the base level
    shortLevel.insert(shortLevel.end(), data.begin(), data.begin() + 256);
    Bytes hugeKeyValues = KtxHeader(0, 1, 0, 0x83F3, 16, 16, 0, 0, 1, 1);
    // The length of the key-value block is the last header word, 48 bytes after the 12-byte
    // identifier. With its outer bytes at 0xFF it is at least 0xFF0000FF, far past the end of the
    // file.
    hugeKeyValues[12 + 48] = 0xFF;
    hugeKeyValues[12 + 51] = 0xFF;

    // Some rows test the arithmetic: the "maximal DDS" base level needs about 2^68 bytes, more
    // than 64 bits can count. Others isolate one rule. "too many levels" carries 736 bytes where
    // six levels would take 384, so it has to fail because a 16 x 16 image has only five levels.
    // "short DDS data" lacks just the last byte, and "empty array" has texels but an image count
    // of 0.
    const std::pair<const char*, Bytes> cases[] = {
        {"huge DDS", Concat({DdsHeader(1u << 30, 1u << 30, 1, kDxt5), data})},
        {"maximal DDS", Concat({DdsHeader(0xFFFFFFFF, 0xFFFFFFFF, 32, kDx10), Dx10Header(2, 3, 0, 0xFFFFFFFF), data})},
        {"too many levels", Concat({DdsHeader(16, 16, 6, kDxt5), data, data})},
        {"short DDS data", Concat({DdsHeader(16, 16, 5, kDxt5), Bytes(data.begin(), data.end() - 1)})},
        {"empty array", Concat({DdsHeader(4, 4, 1, kDx10), Dx10Header(28, 3, 0, 0), Pattern(64)})},
        {"unknown DXGI, no data", Concat({DdsHeader(4, 4, 1, kDx10), Dx10Header(190)})},
        {"KTX unknown format, short level", Concat({KtxHeader(0x1401, 1, 0x1234, 0x1234, 2, 2, 0, 0, 1, 1),
                                                    Bytes{16, 0, 0, 0}, Pattern(12)})},
        {"zero width", Concat({DdsHeader(0, 16, 1, kDxt5), data})},
        {"header only", DdsHeader(16, 16, 1, kDxt5)},
        {"KTX short level", shortLevel},
        {"KTX huge key values", hugeKeyValues},
        {"KTX huge", KtxHeader(0, 1, 0, 0x83F3, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1)},
        {"KTX five faces", KtxHeader(0x1401, 1, 0x1908, 0x8058, 1, 1, 0, 0, 5, 1)},
        {"not a container", Pattern(200)},
    };
    for (const auto& [name, bytes] : cases) {
        // The contents choose the reader, so each input has to be refused in the same way under
        // both extensions.
        for (const char* extension : {".dds", ".ktx"}) {
            const Outcome outcome = DecodeBoth(dir, extension, bytes);
            EXPECT_EQ(outcome.status, KZR_ERROR_IO_ERROR) << name;
            EXPECT_EQ(outcome.message, "Can't load image") << name;
        }
    }
}
