/*
 * Checks what the TIFF reader makes of different sample layouts: 8-bit colour, float strips,
 * untyped samples and damaged data. Each test builds a file in memory, either from a Layout or by
 * setting tags through libtiff, and passes it to loadTiff(), which stores it and loads it through
 * the registry. The results show that the channel count depends on the path taken: 8-bit RGB is
 * widened to RGBA, while float and untyped samples keep their own count. Layouts the reader does
 * not take, and rows that fail to decode, must give null.
 */
#include "ImageTestSupport.h"

#include <TiffFiles.h>

#include <cstring>
#include <functional>

using TarnelNext::ImageIo;
using TarnelNext::int2;

namespace nextimage
{
namespace
{
// Copies the floats in the machine's own byte order, the form in which libtiff takes samples for
// writing; 12 values give 48 bytes.
Bytes floatBytes(const std::vector<float>& values)
{
    Bytes out(values.size() * sizeof(float));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

class TiffTest : public nextimage::ImageIoFixture
{
protected:
    // The name must contain ".tif", since the registry picks the reader by it. The returned block
    // belongs to the fixture, which frees it after the test, so callers must not free it and may
    // load the same name repeatedly.
    const void* loadTiff(const std::string& name, const Bytes& file, int2& size, ImageIo::ImageProps& props)
    {
        return load(m_dir.Write(name, file), size, props);
    }
};
} // namespace

TEST_F(TiffTest, EightBitRgbComesBackAsRgbaTopDown)
{
    const Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}; // 2 x 2
    TiffFiles::Layout layout;
    layout.width = 2;
    layout.height = 2;
    layout.rowsPerStrip = 1;
    // The same pixels are stored once in strips and once in a 16 x 16 tile, which is larger than
    // the 2 x 2 image; the padding must not reach the result.
    for (const uint32_t tileSide : {0u, 16u})
    {
        layout.tileSide = tileSide;
        int2 size{0, 0};
        ImageIo::ImageProps props;
        const auto* pixels = static_cast<const unsigned char*>(
            loadTiff("rgb.tif", TiffFiles::Image(m_dir, layout, rgb), size, props));
        ASSERT_NE(pixels, nullptr) << tileSide;
        EXPECT_EQ(size.x, 2);
        EXPECT_EQ(size.y, 2);
        EXPECT_EQ(props.componentType, 0u);
        ASSERT_EQ(props.channelCount, 4);
        for (int i = 0; i < 4; ++i)
        {
            // Source pixels are 3 bytes apart and loaded ones 4: for i = 3, byte 12 must equal
            // rgb[9] = 100 and byte 14 rgb[11] = 120. Checking red and blue catches a swapped
            // order, and going through i in sequence catches flipped rows.
            EXPECT_EQ(pixels[4 * i], rgb[3 * i]) << i;
            EXPECT_EQ(pixels[4 * i + 2], rgb[3 * i + 2]) << i;
            // The source has no alpha, so the reader has to supply an opaque one.
            EXPECT_EQ(pixels[4 * i + 3], 255) << i;
        }
    }
}

TEST_F(TiffTest, FloatStripsAndTheirPlanarConfiguration)
{
    // Negative and very large values show that floats are neither clamped nor scaled.
    const std::vector<float> values = {0.5f, -1.0f, 2.0f, 1e6f, 0.0f, 3.25f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f};
    const Bytes data = floatBytes(values);
    // Float RGB in strips, written with and without the planar tag (absent,
    // it reads as the default, contiguous).
    for (const bool planarTag : {true, false})
    {
        const Bytes file = TiffFiles::Tiff(m_dir, [&](TIFF* tif) {
            // The tags describe the layout of the rows, so they are set before the first scanline
            // is written.
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            if (planarTag)
                TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            // One row per strip makes the reader join two strips to get the image.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
            for (uint32_t y = 0; y < 2; ++y)
                TIFFWriteScanline(tif, const_cast<unsigned char*>(data.data()) + y * 24, y, 0);
        });
        int2 size{0, 0};
        ImageIo::ImageProps props;
        const auto* pixels = static_cast<const float*>(loadTiff("float.tif", file, size, props));
        ASSERT_NE(pixels, nullptr) << planarTag;
        EXPECT_EQ(props.componentType, 1u);
        // Float RGB stays at three channels, unlike the 8-bit case, so the values can be compared
        // one to one.
        ASSERT_EQ(props.channelCount, 3);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(pixels[i], values[i]) << i;
    }

    // Separate planes are refused.
    const Bytes planar = TiffFiles::Tiff(m_dir, [&](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        // Holds one sample of each pixel: 2 x 2 x 4 bytes, 8 bytes a row. The same zeros serve for
        // all three planes, as only the layout matters here.
        Bytes plane(2 * 2 * 4, 0);
        for (uint16_t s = 0; s < 3; ++s)
            for (uint32_t y = 0; y < 2; ++y)
                TIFFWriteScanline(tif, plane.data() + y * 8, y, s);
    });
    int2 size{0, 0};
    ImageIo::ImageProps props;
    EXPECT_EQ(loadTiff("planar.tif", planar, size, props), nullptr);
}

TEST_F(TiffTest, FloatRowsThatFailToDecodeFailTheLoad)
{
    // Deflate-compressed float rows whose compressed bytes are damaged: the
    // strips lie in the file, but a row cannot be decoded.
    std::vector<float> values(64 * 8);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i) * 0.25f;
    TiffFiles::Layout layout;
    layout.width = 64;
    layout.height = 8;
    layout.samples = 1;
    layout.bits = 32;
    layout.sampleFormat = SAMPLEFORMAT_IEEEFP;
    layout.compression = COMPRESSION_ADOBE_DEFLATE;
    // Equal to the height, so all 512 floats lie in a single strip and the damage below is sure to
    // hit it.
    layout.rowsPerStrip = 8;
    Bytes file = TiffFiles::Image(m_dir, layout, floatBytes(values));
    int2 size{0, 0};
    ImageIo::ImageProps props;
    // The intact file has to load first; otherwise the null below could come from the layout and
    // not from the damage.
    ASSERT_NE(loadTiff("deflate.tif", file, size, props), nullptr);
    // The one strip starts right after the 8-byte header.
    for (size_t i = 10; i < 40; ++i)
        file[i] = static_cast<unsigned char>(0xA5 ^ i);
    // Bytes 8 and 9, the zlib header, are left alone and the file keeps its length, so the tags
    // and strip offsets still hold. The failure has to come from decoding the rows, and no partly
    // filled image may be returned.
    EXPECT_EQ(loadTiff("damaged.tif", file, size, props), nullptr);
}

TEST_F(TiffTest, UntypedStrips)
{
    // Writes a two-row file whose sample format is declared as void. The caller passes both rows
    // packed together, each padded to whole bytes: 16 one-bit pixels take 2 bytes a row, 100 take
    // 13.
    const auto untyped = [&](uint32_t width, uint16_t samples, uint16_t bits, const Bytes& rows) {
        return TiffFiles::Tiff(m_dir, [&](TIFF* tif) {
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_VOID);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
            // The height is fixed at 2, so half the buffer is one row.
            const size_t rowBytes = rows.size() / 2;
            for (uint32_t y = 0; y < 2; ++y)
                TIFFWriteScanline(tif, const_cast<unsigned char*>(rows.data()) + y * rowBytes, y, 0);
        });
    };
    int2 size{0, 0};
    ImageIo::ImageProps props;

    // Two 8-bit samples a pixel are copied as they are.
    const Bytes pairs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto* bytes = static_cast<const unsigned char*>(loadTiff("pairs.tif", untyped(3, 2, 8, pairs), size, props));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(props.componentType, 0u);
    EXPECT_EQ(props.channelCount, 2);
    EXPECT_EQ(Bytes(bytes, bytes + pairs.size()), pairs);

    // One bit a pixel, 16 wide: a set bit gives 0, a clear one 255, the most
    // significant bit first.
    const Bytes bits = {0x80, 0x01, 0xFF, 0x00};
    bytes = static_cast<const unsigned char*>(loadTiff("bits.tif", untyped(16, 1, 1, bits), size, props));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size.x, 16);
    EXPECT_EQ(props.channelCount, 1);
    // Row 0 is 0x80 0x01, with only its first and last bits set, so pixels 0 and 15 are 0. Row 1
    // is 0xFF 0x00, so pixels 16 to 23 are 0 and 24 to 31 stay 255.
    Bytes expected(32, 255);
    expected[0] = 0;
    expected[15] = 0;
    std::fill(expected.begin() + 16, expected.begin() + 24, 0);
    EXPECT_EQ(Bytes(bytes, bytes + 32), expected);

    // One bit a pixel, 100 wide (not a multiple of 8): refused.
    EXPECT_EQ(loadTiff("bits100.tif", untyped(100, 1, 1, Bytes(26, 0x0F)), size, props), nullptr);
}
} // namespace nextimage
