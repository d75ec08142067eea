/*
 * Decodes PNG, JPEG, BMP and Radiance files made in memory and checks the records: component
 * count, pitches, gamma, sRGB intent and pixel values. Most tests go through DecodeBoth, so the
 * file and memory routes must also agree with each other. The last test calls DecodeMemory alone,
 * since it lies about the size of the block. Lossless formats are compared exactly, JPEG and
 * Radiance within a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ImageFixtures.h"

using namespace ImageFixtures;

namespace {

// PNG stores its integers with the high byte first: 45455 becomes 00 00 B1 8F in hex.
Bytes BigEndian(uint32_t value)
{
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

} // namespace

TEST(EightBitDecoder, KeepsThePngComponentsAndRowsTopFirst)
{
    TempDir dir;
    // The three 15-byte rows start with 3, 108 and 213, so flipped or swapped rows would not
    // compare equal.
    const Bytes pixels = Pattern(5 * 3 * 3);
    const Outcome outcome = DecodeBoth(dir, ".png", Png(5, 3, 3, pixels));
    ASSERT_EQ(outcome.status, 0);
    const ObImageCache::Entry& e = outcome.entry;
    EXPECT_EQ(e.format.num_components, 3u);
    EXPECT_EQ(e.format.type, 1u);
    EXPECT_EQ(e.desc.image_width, 5u);
    EXPECT_EQ(e.desc.image_height, 3u);
    EXPECT_EQ(e.desc.image_depth, 1u);
    EXPECT_EQ(e.desc.image_row_pitch, 15u);
    EXPECT_EQ(e.desc.image_slice_pitch, 0u);
    EXPECT_EQ(e.compressedFormat, 0u);
    EXPECT_EQ(e.mipLevelCount, 1u);
    // A gamma of -1 and an intent of 255 are what a file without gAMA and sRGB chunks yields.
    EXPECT_EQ(e.gamma, -1.0f);
    EXPECT_EQ(e.srgb, 255);
    EXPECT_EQ(PixelBytes(e), pixels);
}

TEST(EightBitDecoder, SpreadsPngGreyAndAlphaOverFourComponents)
{
    TempDir dir;
    const Bytes pixels = Pattern(3 * 2 * 2, 11);
    const Bytes png = Png(3, 2, 2, pixels);
    const Outcome outcome = DecodeBoth(dir, ".png", png);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.entry.format.num_components, 4u);
    EXPECT_EQ(outcome.entry.desc.image_row_pitch, 12u);
    // Grey is repeated into red, green and blue, and alpha moves to the fourth place: the first
    // pair 3, 14 becomes 3, 3, 3, 14.
    Bytes expected;
    for (size_t i = 0; i < pixels.size(); i += 2)
        expected.insert(expected.end(), {pixels[i], pixels[i], pixels[i], pixels[i + 1]});
    EXPECT_EQ(PixelBytes(outcome.entry), expected);

    // Only the .png extension widens: the same bytes named .tga keep two components.
    const Outcome asTga = DecodeBoth(dir, ".tga", png);
    ASSERT_EQ(asTga.status, 0);
    EXPECT_EQ(asTga.entry.format.num_components, 2u);
    EXPECT_EQ(PixelBytes(asTga.entry), pixels);
}

TEST(EightBitDecoder, ReadsPngGammaAndSrgbChunks)
{
    TempDir dir;
    const Bytes png = Png(2, 2, 3, Pattern(12));
    struct Case
    {
        const char* name;
        Bytes file;
        int status;
        float gamma;
        int intent;
    };
    // gAMA holds the gamma times 100000, so 45455 reads back as 0.45455.
    const Bytes gamma = WithChunkAfterHeader(png, "gAMA", BigEndian(45455));
    // A gAMA chunk must hold exactly 4 bytes and an sRGB chunk exactly 1; another length fails the
    // whole decode instead of dropping the chunk. The gamma and intent of the failing rows are
    // placeholders that the loop skips.
    const Case cases[] = {
        {"gAMA", gamma, 0, 0.45455f, 255},
        {"sRGB", WithChunkAfterHeader(png, "sRGB", {0}), 0, -1.0f, 0},
        {"both", WithChunkAfterHeader(gamma, "sRGB", {3}), 0, 0.45455f, 3},
        {"later gAMA wins", WithChunkAfterHeader(gamma, "gAMA", BigEndian(100000)), 0, 0.45455f, 255},
        {"gAMA of 5 bytes", WithChunkAfterHeader(png, "gAMA", {0, 0, 0xB1, 0x8F, 0}), KZR_ERROR_IO_ERROR, 0, 0},
        {"sRGB of 2 bytes", WithChunkAfterHeader(png, "sRGB", {0, 0}), KZR_ERROR_IO_ERROR, 0, 0},
        {"empty gAMA", WithChunkAfterHeader(png, "gAMA", {}), KZR_ERROR_IO_ERROR, 0, 0},
    };
    for (const Case& c : cases) {
        const Outcome outcome = DecodeBoth(dir, ".png", c.file);
        ASSERT_EQ(outcome.status, c.status) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(outcome.message, "Can't load image") << c.name;
            continue;
        }
        // A chunk inserted later in the file comes first: "later gAMA wins"
        // puts 1.0 before 0.45455.
        EXPECT_FLOAT_EQ(outcome.entry.gamma, c.gamma) << c.name;
        EXPECT_EQ(outcome.entry.srgb, c.intent) << c.name;
    }
}

TEST(EightBitDecoder, JpegAndBmpHaveNoColourChunks)
{
    TempDir dir;
    // A flat mid-grey keeps the JPEG loss small, so a tolerance of 2 is enough.
    std::vector<unsigned char> pixels(16 * 8 * 3, 128);
    const Outcome jpeg = DecodeBoth(dir, ".jpg", Jpeg(16, 8, 3, pixels));
    ASSERT_EQ(jpeg.status, 0);
    EXPECT_EQ(jpeg.entry.format.num_components, 3u);
    EXPECT_EQ(jpeg.entry.gamma, -1.0f);
    EXPECT_EQ(jpeg.entry.srgb, 255);
    for (unsigned char value : PixelBytes(jpeg.entry))
        EXPECT_NEAR(value, 128, 2);

    // BMP is lossless, so the bytes must match exactly. Rows of 4 * 3 = 12 bytes are already a
    // multiple of four and need no padding.
    const Bytes bmpPixels = Pattern(4 * 4 * 3);
    const Outcome bmp = DecodeBoth(dir, ".bmp", Bmp(4, 4, 3, bmpPixels));
    ASSERT_EQ(bmp.status, 0);
    EXPECT_EQ(PixelBytes(bmp.entry), bmpPixels);
}

TEST(RadianceDecoder, DeliversFloats)
{
    TempDir dir;
    std::vector<float> pixels;
    for (int i = 0; i < 4 * 2 * 3; ++i)
        pixels.push_back(0.25f * float(i + 1));
    const Outcome outcome = DecodeBoth(dir, ".hdr", Hdr(4, 2, 3, pixels));
    ASSERT_EQ(outcome.status, 0);
    const ObImageCache::Entry& e = outcome.entry;
    EXPECT_EQ(e.format.num_components, 3u);
    EXPECT_EQ(e.format.type, 3u);
    EXPECT_EQ(e.desc.image_row_pitch, 4u * 3 * 4);
    EXPECT_EQ(e.sizeInBytes, pixels.size() * 4);
    const float* decoded = reinterpret_cast<const float*>(e.pixels.get());
    // The three channels of a Radiance pixel share one exponent, so the smallest is the coarsest.
    // In the first pixel, 0.25, 0.5 and 0.75, the step is 1/256, about 1.6% of 0.25 and within the
    // 2% allowed.
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_NEAR(decoded[i], pixels[i], pixels[i] * 0.02f) << i;
    EXPECT_EQ(e.gamma, -1.0f);
    EXPECT_EQ(e.srgb, 255);
}

TEST(EightBitDecoder, RefusesMemoryBlocksOf2GiBOrMore)
{
    // The sizes are never read: the block is refused before any decoder sees it.
    const Bytes png = Png(2, 2, 3, Pattern(12));
    for (const char* extension : {".png", ".jpg", ".hdr", ".exr"}) {
        // The first size is one more than a signed 32-bit integer can hold. The second, cut to 32
        // bits, would equal png.size() and decode normally, so it catches a check made after
        // narrowing. Both need a 64-bit size_t, and both claim far more than the block holds, so
        // the refusal must come before the data is read to its claimed end.
        for (uint64_t size : {uint64_t(1) << 31, (uint64_t(1) << 32) + png.size()}) {
            const Outcome outcome = DecodeMemory(extension, png.data(), static_cast<size_t>(size));
            EXPECT_EQ(outcome.status, KZR_ERROR_IO_ERROR) << extension << " " << size;
            EXPECT_EQ(outcome.message, "Can't load image");
        }
    }
}
