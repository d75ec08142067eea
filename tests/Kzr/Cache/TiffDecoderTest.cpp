/*
 * Writes small TIFF files with libtiff, decodes them through DecodeBoth and checks which pixel
 * layout the entry gets. Files without a sample format and tiled files come out as four-component
 * pixels. Strip files keep their component count when their samples are 32-bit floats or of the
 * void format, and one-bit void samples are widened to bytes. Float layouts that cannot be copied,
 * and headers that claim more than the file holds, have to end in an I/O error.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageFixtures.h"

using namespace ImageFixtures;

namespace {

// Writes a strip TIFF of `bits`-bit samples, one row per strip.
std::function<void(TIFF*)> Strips(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
                                  int sampleFormat, uint16_t planar, const Bytes& data)
{
    // The capture by value copies the data into the writer, which is called after Strips has
    // returned and so cannot hold references to its arguments.
    return [=](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        // A sampleFormat of 0 leaves the tag out of the file altogether, which the decoder treats
        // differently from an explicit value.
        if (sampleFormat != 0)
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, static_cast<uint16_t>(sampleFormat));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
        // Rows are rounded up to whole bytes: 16 one-bit samples give (16 + 7) / 8 = 2. With
        // separate planes a row holds one sample per pixel instead of all of them.
        const uint64_t rowBytes = (uint64_t(width) * (planar == PLANARCONFIG_SEPARATE ? 1 : samples) * bits + 7) / 8;
        const unsigned planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
        // The data must hold the planes one after another, each with all its rows, so row 1 of
        // plane 2 in an image of height 2 starts at (2 * 2 + 1) * rowBytes.
        for (unsigned plane = 0; plane < planes; ++plane)
            for (uint32_t row = 0; row < height; ++row)
                TIFFWriteScanline(tif, const_cast<unsigned char*>(data.data()) + (plane * height + row) * rowBytes,
                                  row, static_cast<uint16_t>(plane));
    };
}

// The bytes keep the machine's own order, so they can be compared directly with decoded float
// pixels.
Bytes FloatBytes(const std::vector<float>& values)
{
    Bytes out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

} // namespace

TEST(TiffDecoder, EightBitFilesWithoutSampleFormatTakeTheRgbaPath)
{
    TempDir dir;
    const Bytes rgb = Pattern(4 * 3 * 3);
    const Outcome outcome = DecodeBoth(dir, ".tif", Tiff(dir, Strips(4, 3, 3, 8, 0, PLANARCONFIG_CONTIG, rgb)));
    ASSERT_EQ(outcome.status, 0);
    const ObImageCache::Entry& e = outcome.entry;
    EXPECT_EQ(e.format.num_components, 4u);
    EXPECT_EQ(e.format.type, 1u);
    // Four pixels of four bytes: the pitch describes the widened pixels, not the 12-byte rows of
    // the file.
    EXPECT_EQ(e.desc.image_row_pitch, 16u);
    Bytes expected;
    for (size_t i = 0; i < rgb.size(); i += 3)
        expected.insert(expected.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    EXPECT_EQ(PixelBytes(e), expected); // top row first
}

TEST(TiffDecoder, TiledFilesTakeTheRgbaPathWhateverTheirSampleFormat)
{
    TempDir dir;
    // Neither side is a multiple of 16, so the image needs 2 x 2 tiles, and those at the right and
    // bottom edges are only partly used.
    const uint32_t width = 20, height = 18, tile = 16;
    Bytes image(width * height * 3);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i * 13);
    TiffFiles::Layout layout;
    layout.width = width;
    layout.height = height;
    // In a strip file this sample format would give three components; the tiles are what lead to
    // four here.
    layout.sampleFormat = SAMPLEFORMAT_VOID;
    layout.compression = COMPRESSION_ADOBE_DEFLATE;
    layout.tileSide = tile;
    const Bytes tiff = TiffFiles::Image(dir, layout, image);
    const Outcome outcome = DecodeBoth(dir, ".tiff", tiff);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.entry.format.num_components, 4u);
    const Bytes pixels = PixelBytes(outcome.entry);
    ASSERT_EQ(pixels.size(), width * height * 4);
    for (uint32_t i = 0; i < width * height; ++i) {
        // ASSERT stops at the first wrong pixel, so a misplaced tile does not produce hundreds of
        // reports.
        ASSERT_EQ(pixels[i * 4 + 0], image[i * 3 + 0]) << i;
        ASSERT_EQ(pixels[i * 4 + 2], image[i * 3 + 2]) << i;
        ASSERT_EQ(pixels[i * 4 + 3], 255) << i;
    }
}

TEST(TiffDecoder, FloatSamplesArriveUnchanged)
{
    TempDir dir;
    std::vector<float> values;
    // The values run from -3.0 to 11.5, so clamping to the range 0 to 1 would show, as would a
    // conversion to a narrower type.
    for (int i = 0; i < 5 * 2 * 3; ++i)
        values.push_back(float(i) * 0.5f - 3.0f);
    const Outcome outcome = DecodeBoth(
        dir, ".tif", Tiff(dir, Strips(5, 2, 3, 32, SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG, FloatBytes(values))));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.entry.format.num_components, 3u);
    EXPECT_EQ(outcome.entry.format.type, 3u);
    EXPECT_EQ(outcome.entry.desc.image_row_pitch, 5u * 4 * 3);
    EXPECT_EQ(PixelBytes(outcome.entry), FloatBytes(values));
}

TEST(TiffDecoder, RefusesFloatFilesItCannotCopy)
{
    TempDir dir;
    // The buffer fits the widest case, 4 x 2 pixels with three 8-byte samples, or 192 bytes. The
    // other cases write only the start of it.
    const Bytes data = Pattern(4 * 2 * 3 * 8);
    struct Case
    {
        const char* name;
        uint16_t bits;
        uint16_t planar;
    };
    for (const Case& c : {Case{"planar", 32, PLANARCONFIG_SEPARATE}, Case{"half", 16, PLANARCONFIG_CONTIG},
                          Case{"double", 64, PLANARCONFIG_CONTIG}}) {
        const Outcome outcome =
            DecodeBoth(dir, ".tif", Tiff(dir, Strips(4, 2, 3, c.bits, SAMPLEFORMAT_IEEEFP, c.planar, data)));
        EXPECT_EQ(outcome.status, KZR_ERROR_IO_ERROR) << c.name;
        EXPECT_EQ(outcome.message, "Can't load TIFF image") << c.name;
    }
}

TEST(TiffDecoder, VoidSamplesArriveAsBytes)
{
    TempDir dir;
    const Bytes grey = Pattern(6 * 3);
    // The literal 1 is PLANARCONFIG_CONTIG.
    const Outcome one = DecodeBoth(dir, ".tif", Tiff(dir, Strips(6, 3, 1, 8, SAMPLEFORMAT_VOID, 1, grey)));
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.entry.format.num_components, 1u);
    EXPECT_EQ(one.entry.desc.image_row_pitch, 6u);
    EXPECT_EQ(PixelBytes(one.entry), grey);

    const Bytes rgb = Pattern(6 * 3 * 3);
    const Outcome three = DecodeBoth(dir, ".tif", Tiff(dir, Strips(6, 3, 3, 8, SAMPLEFORMAT_VOID, 1, rgb)));
    ASSERT_EQ(three.status, 0);
    EXPECT_EQ(three.entry.format.num_components, 3u);
    EXPECT_EQ(PixelBytes(three.entry), rgb);

    // One bit per pixel: a 0 bit is 255, a 1 bit is 0, first bit leftmost.
    const Bytes bits = {0xF0, 0x01, 0x80, 0xFF};
    const Outcome bilevel = DecodeBoth(dir, ".tif", Tiff(dir, Strips(16, 2, 1, 1, SAMPLEFORMAT_VOID, 1, bits)));
    ASSERT_EQ(bilevel.status, 0);
    EXPECT_EQ(bilevel.entry.format.num_components, 1u);
    EXPECT_EQ(bilevel.entry.desc.image_width, 16u);
    const Bytes pixels = PixelBytes(bilevel.entry);
    // The size is asserted first because the loop below indexes all 32 pixels.
    ASSERT_EQ(pixels.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        // For pixel 15, bits[1] is 0x01 and the shift is 7 - 7 = 0, so the bit is set and 0 is
        // expected. Pixel 8 reads the top bit of the same byte and expects 255.
        const bool set = (bits[i / 8] >> (7 - i % 8)) & 1;
        EXPECT_EQ(pixels[i], set ? 0 : 255) << i;
    }
}

TEST(TiffDecoder, RefusesHeadersTheFileCannotHold)
{
    TempDir dir;
    // The file is valid before patching, so a refusal comes from the changed dimensions alone.
    const Bytes base = Tiff(dir, Strips(4, 4, 3, 8, 0, PLANARCONFIG_CONTIG, Pattern(48)));
    struct Case
    {
        uint32_t width;
        uint32_t length;
    };
    // 70000 x 70000 is 4,900,000,000 pixels, which would wrap to 605,032,704 in 32 bits. The cases
    // with 0xFFFFFFFF push one side to its limit while the other stays at 4.
    for (const Case& c : {Case{100000, 100000}, Case{0xFFFFFFFF, 4}, Case{4, 0xFFFFFFFF}, Case{70000, 70000}}) {
        Bytes tiff = base;
        PatchTiffTag(tiff, TIFFTAG_IMAGEWIDTH, c.width);
        PatchTiffTag(tiff, TIFFTAG_IMAGELENGTH, c.length);
        const Outcome outcome = DecodeBoth(dir, ".tif", tiff);
        EXPECT_EQ(outcome.status, KZR_ERROR_IO_ERROR) << c.width << "x" << c.length;
    }
    Bytes empty = base;
    PatchTiffTag(empty, TIFFTAG_IMAGEWIDTH, 0);
    const Outcome outcome = DecodeBoth(dir, ".tif", empty);
    EXPECT_EQ(outcome.status, KZR_ERROR_IO_ERROR);
}
