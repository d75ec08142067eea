// The image file tools: byte sizes, round trips through every format and
// component type, the exact conversions, row pitches, and refusal of what
// the formats cannot hold or the files do not contain.

#include "BombPng.h"
#include "FilterTestSupport.h"

#include <tools/ImageTools.h>

#include <Math/Half.h>

#include <DecodeLimits.h>
#include <MappedFile.h>
#include <StbInputCheck.h>

#include <Ferrow.h>

#include <stb/stb_image.h>
#include <tinyexr.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Tarnel::half;

// Bytes of one component, 1, 2 or 4 for the three component types, asked of the code under test so
// that patterns have the layout it expects.
size_t ComponentSize(unsigned type)
{
    return ImageTools::GetDataTypeByteCount(type);
}

TEST(FerrowImageTools, ByteCountsAreSixtyFourBitAndZeroWhenTheyOverflow)
{
    EXPECT_EQ(ImageTools::GetDataTypeByteCount(0), 0u);
    EXPECT_EQ(ImageTools::GetDataTypeByteCount(1), 1u);
    EXPECT_EQ(ImageTools::GetDataTypeByteCount(2), 2u);
    EXPECT_EQ(ImageTools::GetDataTypeByteCount(3), 4u);
    EXPECT_EQ(ImageTools::GetDataTypeByteCount(4), 0u);

    struct Case
    {
        fwx_image_desc desc;
        size_t bytes;
    };
    // With a pitch the size is pitch * height and neither width nor type counts: 8192 * 480 =
    // 3932160 also for width 1 and the unknown type 9. Without one the packed row is needed, 640 *
    // 4 * 2 = 5120 bytes for halves, and type 9 gives 0. The last case, the square of 2^32 - 1,
    // still fits 64 bits.
    const Case cases[] = {
        {{640, 480, 0, 0, 0, 4, FWX_COMPONENT_TYPE_FLOAT16}, 2457600},
        {{640, 480, 0, 8192, 0, 4, FWX_COMPONENT_TYPE_FLOAT16}, 3932160},
        {{1, 480, 0, 8192, 0, 4, 9}, 3932160},
        {{640, 480, 0, 0, 0, 4, 9}, 0},
        // Beyond 32 bits the count is kept, not wrapped.
        {{65536, 65536, 0, 0, 0, 4, FWX_COMPONENT_TYPE_FLOAT32}, size_t(1) << 36},
        {{0xffffffffu, 0xffffffffu, 0, 0, 0, 0xffffffffu, FWX_COMPONENT_TYPE_FLOAT32}, 0},
        {{1, 0xffffffffu, 0, 0xffffffffu, 0, 4, FWX_COMPONENT_TYPE_UINT8}, size_t(0xffffffffu) * 0xffffffffu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageTools::GetByteCountFromImageDescriptor(c.desc), c.bytes) << c.desc.width << "x" << c.desc.height;
}

// Components of `type` holding the values in [0, 1] of a test pattern.
std::vector<uint8_t> Pattern(unsigned width, unsigned height, unsigned components, unsigned type)
{
    // Widened before the first multiplication, so the whole product is computed in size_t.
    const size_t count = size_t(width) * height * components;
    std::vector<uint8_t> data(count * ComponentSize(type));
    for (size_t i = 0; i < count; ++i) {
        // Runs 11, 48, 85 and so on. 37 is odd, so 256 components in a row get different values
        // and a swapped channel or row is noticed.
        const uint8_t byte = static_cast<uint8_t>((i * 37 + 11) % 256);
        const float value = byte / 255.0f;
        if (type == FWX_COMPONENT_TYPE_UINT8)
            data[i] = byte;
        else if (type == FWX_COMPONENT_TYPE_FLOAT16) {
            // Copied bytewise, since the vector is raw bytes and holds no half objects.
            const half h(value);
            std::memcpy(&data[i * 2], &h, 2);
        } else
            std::memcpy(&data[i * 4], &value, 4);
    }
    return data;
}

// The reverse of Pattern: brings component i back to the [0, 1] scale, so that images of different
// types can be compared. The index counts components, not bytes.
float Component(const uint8_t* data, size_t i, unsigned type)
{
    if (type == FWX_COMPONENT_TYPE_UINT8)
        return data[i] / 255.0f;
    if (type == FWX_COMPONENT_TYPE_FLOAT16) {
        half h;
        std::memcpy(&h, data + i * 2, 2);
        return static_cast<float>(h);
    }
    float f = 0;
    std::memcpy(&f, data + i * 4, 4);
    return f;
}

TEST(FerrowImageTools, EveryFormatAndTypeRoundTrips)
{
    const TestFolder folder;
    struct Format
    {
        const char* extension;
        unsigned components; // what the format keeps
        float tolerance;     // in units of the [0, 1] scale
    };
    // 8-bit files: one step of 1/255 (truncation on the way out, and halves a
    // little below k / 255 by their own rounding); Radiance
    // keeps 8 mantissa bits per pixel; OpenEXR keeps 32-bit floats, so only
    // bytes that pass through floats can lose one step.
    const Format formats[] = {{"png", 4, 1.5f / 255}, {"bmp", 4, 1.5f / 255}, {"tga", 4, 1.5f / 255},
                              {"hdr", 3, 3.0f / 255}, {"exr", 4, 1.01f / 255}, {"bin", 4, 0.0f}};
    // Different width and height, so that an exchange of the two is seen.
    const unsigned width = 7;
    const unsigned height = 5;
    for (const Format& format : formats)
        for (unsigned type : {FWX_COMPONENT_TYPE_UINT8, FWX_COMPONENT_TYPE_FLOAT16, FWX_COMPONENT_TYPE_FLOAT32}) {
            SCOPED_TRACE(std::string(format.extension) + " type " + std::to_string(type));
            const std::vector<uint8_t> data = Pattern(width, height, format.components, type);
            // The three types write to the same path in turn, so a save must also replace an
            // existing file.
            const std::string path = folder.File("image." + std::string(format.extension));
            ASSERT_EQ(ImageTools::SaveImageData(data.data(), path.c_str(), width, height, format.components, type, 0),
                      FWX_SUCCESS);
            // Given their true values before the load because a raw dump has no header: for it
            // they are input. For the picture formats the loader overwrites them with what the
            // file says.
            unsigned w = width;
            unsigned h = height;
            unsigned n = format.components;
            const auto loaded = ImageTools::LoadImageData(path.c_str(), type, w, h, n);
            ASSERT_NE(loaded, nullptr);
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);
            ASSERT_EQ(n, format.components);
            float worst = 0.0f;
            for (size_t i = 0; i < size_t(width) * height * n; ++i)
                worst = std::max(worst, std::fabs(Component(loaded.get(), i, type) - Component(data.data(), i, type)));
            EXPECT_LE(worst, format.tolerance);
            // A tolerance of 0 marks the raw dump, which must return the identical bytes; equal
            // values after scaling would not prove that for halves and floats.
            if (format.tolerance == 0.0f) {
                EXPECT_EQ(std::memcmp(loaded.get(), data.data(), data.size()), 0);
            }
        }
}

TEST(FerrowImageTools, ConversionsToAndFromBytesAreExact)
{
    const TestFolder folder;
    const std::string png = folder.File("values.png");
    // Out-of-range values are clamped and the rest truncated: 2.0 gives 255, -1.0 gives 0, and 0.5
    // * 255 = 127.5 gives 127, not 128.
    const float floats[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    ASSERT_EQ(ImageTools::SaveImageData(floats, png.c_str(), 1, 1, 4, FWX_COMPONENT_TYPE_FLOAT32, 0), FWX_SUCCESS);
    unsigned w = 0, h = 0, n = 0;
    auto bytes = ImageTools::LoadImageData(png.c_str(), FWX_COMPONENT_TYPE_UINT8, w, h, n);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(n, 4u);
    // Compared as int so that a failure prints numbers and not characters.
    EXPECT_EQ(std::vector<int>(bytes.get(), bytes.get() + 4), (std::vector<int>{255, 0, 127, 255}));

    // NaN and infinities do not reach the byte conversion undefined.
    const float odd[3] = {std::nanf(""), INFINITY, -INFINITY};
    ASSERT_EQ(ImageTools::SaveImageData(odd, png.c_str(), 1, 1, 3, FWX_COMPONENT_TYPE_FLOAT32, 0), FWX_SUCCESS);
    bytes = ImageTools::LoadImageData(png.c_str(), FWX_COMPONENT_TYPE_UINT8, w, h, n);
    ASSERT_NE(bytes, nullptr);
    // NaN becomes 0, and the infinities go to the two ends of the range.
    EXPECT_EQ(std::vector<int>(bytes.get(), bytes.get() + 3), (std::vector<int>{0, 255, 0}));

    const uint8_t levels[2] = {255, 128};
    ASSERT_EQ(ImageTools::SaveImageData(levels, png.c_str(), 2, 1, 1, FWX_COMPONENT_TYPE_UINT8, 0), FWX_SUCCESS);
    auto halves = ImageTools::LoadImageData(png.c_str(), FWX_COMPONENT_TYPE_FLOAT16, w, h, n);
    ASSERT_NE(halves, nullptr);
    // 2047 / 2048, the half just below 1: a full byte read as a half does not reach 1.0, while
    // read as a float further down it does.
    EXPECT_EQ(Component(halves.get(), 0, FWX_COMPONENT_TYPE_FLOAT16), 0.99951171875f);
    // 128 / 255 is about 0.50196. Halves between 0.5 and 1 are 1 / 2048 apart, and 1028 / 2048 =
    // 0.501953125 is the nearest one below.
    EXPECT_EQ(Component(halves.get(), 1, FWX_COMPONENT_TYPE_FLOAT16), 0.501953125f);
    auto fromPng = ImageTools::LoadImageData(png.c_str(), FWX_COMPONENT_TYPE_FLOAT32, w, h, n);
    ASSERT_NE(fromPng, nullptr);
    EXPECT_EQ(Component(fromPng.get(), 0, FWX_COMPONENT_TYPE_FLOAT32), 1.0f);

    const std::string exr = folder.File("levels.exr");
    // The same bytes by way of OpenEXR, where 255 is stored as a float and must come back as
    // exactly 1.0, in a single channel.
    ASSERT_EQ(ImageTools::SaveImageData(levels, exr.c_str(), 2, 1, 1, FWX_COMPONENT_TYPE_UINT8, 0), FWX_SUCCESS);
    auto fromExr = ImageTools::LoadImageData(exr.c_str(), FWX_COMPONENT_TYPE_FLOAT32, w, h, n);
    ASSERT_NE(fromExr, nullptr);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(Component(fromExr.get(), 0, FWX_COMPONENT_TYPE_FLOAT32), 1.0f);

    // Floats become halves by truncation toward zero, also beyond the range.
    const float wide[4] = {2051.0f, -2051.0f, 70000.0f, 0.1f};
    ASSERT_EQ(ImageTools::SaveImageData(wide, exr.c_str(), 1, 1, 4, FWX_COMPONENT_TYPE_FLOAT32, 0), FWX_SUCCESS);
    halves = ImageTools::LoadImageData(exr.c_str(), FWX_COMPONENT_TYPE_FLOAT16, w, h, n);
    ASSERT_NE(halves, nullptr);
    // From 2048 on, halves are 2 apart, so 2051 lies midway between 2050 and 2052. Rounding to
    // even would give 2052; truncation gives 2050, and -2050 for the negative value.
    EXPECT_EQ(Component(halves.get(), 0, FWX_COMPONENT_TYPE_FLOAT16), 2050.0f);
    EXPECT_EQ(Component(halves.get(), 1, FWX_COMPONENT_TYPE_FLOAT16), -2050.0f);
    // 65504 is the largest finite half; a larger float stops there and does not become infinity.
    EXPECT_EQ(Component(halves.get(), 2, FWX_COMPONENT_TYPE_FLOAT16), 65504.0f);
    // 0.1 has no exact half, and truncation must land at or below it.
    EXPECT_LE(Component(halves.get(), 3, FWX_COMPONENT_TYPE_FLOAT16), 0.1f);
}

TEST(FerrowImageTools, RowPitchPaddingIsSkippedExceptInRawDumps)
{
    const TestFolder folder;
    // Two rows of two RGBA bytes, each followed by four padding bytes.
    const uint8_t pitched[24] = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE,
                                 9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE};
    const std::vector<uint8_t> packed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const char* extension : {"png", "bmp", "tga", "exr", "hdr"}) {
        const std::string path = folder.File(std::string("p.") + extension);
        // Radiance files hold three channels, so that format gets a source of its own below.
        const unsigned components = std::string(extension) == "hdr" ? 3 : 4;
        const uint8_t* source = pitched;
        std::vector<uint8_t> rgb;
        if (components == 3) {
            // Three of every four bytes, rows still 12 bytes apart.
            rgb = {1, 2, 3, 5, 6, 7, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                   9, 10, 11, 13, 14, 15, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
            source = rgb.data();
        }
        // The pitch of 12 is in bytes: 8 bytes of pixels and 4 of padding for RGBA, 6 and 6 for
        // RGB.
        ASSERT_EQ(ImageTools::SaveImageData(source, path.c_str(), 2, 2, components, FWX_COMPONENT_TYPE_UINT8, 12),
                  FWX_SUCCESS)
            << extension;
        unsigned w = 0, h = 0, n = 0;
        const auto loaded = ImageTools::LoadImageData(path.c_str(), FWX_COMPONENT_TYPE_UINT8, w, h, n);
        ASSERT_NE(loaded, nullptr) << extension;
        std::vector<uint8_t> expected = packed;
        if (components == 3)
            expected = {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15};
        // Radiance shares one exponent among the channels of a pixel and may be off by one step;
        // the other formats must match exactly. A padding byte, 0xEE, would be far off in both
        // cases.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(loaded[i], expected[i], components == 3 ? 1 : 0) << extension << " at " << i;
    }

    // The float pitch is in bytes too: 3 floats of padding after each row.
    const float floats[10] = {0.25f, 0.5f, -9, -9, -9, 0.75f, 1.0f, -9, -9, -9};
    const std::string exr = folder.File("f.exr");
    ASSERT_EQ(ImageTools::SaveImageData(floats, exr.c_str(), 2, 2, 1, FWX_COMPONENT_TYPE_FLOAT32, 20), FWX_SUCCESS);
    unsigned w = 0, h = 0, n = 0;
    const auto loaded = ImageTools::LoadImageData(exr.c_str(), FWX_COMPONENT_TYPE_FLOAT32, w, h, n);
    ASSERT_NE(loaded, nullptr);
    // The four pixels are 0.25, 0.5, 0.75 and 1.0 in reading order, which is what the formula
    // gives.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Component(loaded.get(), i, FWX_COMPONENT_TYPE_FLOAT32), (0.25f * (i + 1)));

    const std::string bin = folder.File("p.bin");
    ASSERT_EQ(ImageTools::SaveImageData(pitched, bin.c_str(), 2, 2, 4, FWX_COMPONENT_TYPE_UINT8, 12), FWX_SUCCESS);
    // A raw dump is the source memory as it stands, all 24 bytes with the padding, so whoever
    // reads it back must know the pitch.
    EXPECT_EQ(ReadWholeFile(bin), std::string(reinterpret_cast<const char*>(pitched), sizeof(pitched)));

    // A pitch shorter than a row would read past the source: refused.
    const std::string shortRows = folder.File("short.png");
    // Two RGBA pixels need 8 bytes and the pitch says 7.
    EXPECT_EQ(ImageTools::SaveImageData(pitched, shortRows.c_str(), 2, 2, 4, FWX_COMPONENT_TYPE_UINT8, 7),
              FWX_ERROR_INVALID_PARAMETER);
    // The check comes before the file is created, so a refused save leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(folder.File("short.png")));
}

TEST(FerrowImageTools, ExtensionsChooseTheFormatOrNothing)
{
    const TestFolder folder;
    const uint8_t pixel[4] = {10, 20, 30, 40};
    struct Case
    {
        const char* name;
        int status;
        const char* signature; // the file's first bytes, null for no file
    };
    // The text after the last dot decides, in upper or lower case: a.tar.exr is OpenEXR and
    // a.png.txt is no picture. An extension without a writer still returns success although no
    // file is made, so the status alone does not tell a caller that something was written.
    const Case cases[] = {
        {"a.PNG", FWX_SUCCESS, "\x89PNG"},
        {"a.Bmp", FWX_SUCCESS, "BM"},
        {"a.tar.exr", FWX_SUCCESS, "\x76\x2f\x31\x01"},
        {"a.hdr", FWX_SUCCESS, "#?RADIANCE"},
        {"a.jpg", FWX_SUCCESS, nullptr},
        {"noextension", FWX_SUCCESS, nullptr},
        {"a.png.txt", FWX_SUCCESS, nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = folder.File(c.name);
        EXPECT_EQ(ImageTools::SaveImageData(pixel, path.c_str(), 1, 1, 4, FWX_COMPONENT_TYPE_UINT8, 0), c.status)
            << c.name;
        unsigned w = 1, h = 1, n = 4;
        if (c.signature != nullptr) {
            // A starts-with test on the file's contents, which shows that the extension chose the
            // encoder and not just the name.
            EXPECT_EQ(ReadWholeFile(path).rfind(c.signature, 0), 0u) << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
            EXPECT_EQ(ImageTools::LoadImageData(path.c_str(), FWX_COMPONENT_TYPE_UINT8, w, h, n), nullptr) << c.name;
        }
    }
}

TEST(FerrowImageTools, WhatAFormatCannotHoldIsRefusedWithoutAFile)
{
    const TestFolder folder;
    // 64 bytes are exactly what the 2 x 2 RGBA float case would need. The huge cases pass the same
    // small buffer, so reading even part of their claimed size would run past it.
    const std::vector<uint8_t> data(64, 0);
    struct Case
    {
        const char* name;
        unsigned width, height, components, type;
        int status;
    };
    // Two statuses are kept apart: an unknown component type is unsupported, while sizes and
    // channel counts the format cannot hold are I/O errors. Two channels fail for OpenEXR; five
    // and zero fail for the byte formats.
    const Case cases[] = {
        {"two.exr", 2, 2, 2, FWX_COMPONENT_TYPE_FLOAT32, FWX_ERROR_IO_ERROR},
        {"seven.png", 2, 2, 4, 7, FWX_ERROR_UNSUPPORTED},
        {"seven.exr", 2, 2, 4, 0, FWX_ERROR_UNSUPPORTED},
        {"five.png", 1, 1, 5, FWX_COMPONENT_TYPE_UINT8, FWX_ERROR_IO_ERROR},
        {"none.tga", 1, 1, 0, FWX_COMPONENT_TYPE_UINT8, FWX_ERROR_IO_ERROR},
        {"empty.hdr", 0, 4, 3, FWX_COMPONENT_TYPE_FLOAT32, FWX_ERROR_IO_ERROR},
        {"empty.bmp", 4, 0, 3, FWX_COMPONENT_TYPE_UINT8, FWX_ERROR_IO_ERROR},
        // Sizes beyond the encoders' int arithmetic: refused before any
        // source byte is read or any buffer is made.
        {"huge.png", 70000, 70000, 4, FWX_COMPONENT_TYPE_UINT8, FWX_ERROR_IO_ERROR},
        {"huge.exr", 0xffffffffu, 0xffffffffu, 4, FWX_COMPONENT_TYPE_FLOAT32, FWX_ERROR_IO_ERROR},
        {"huge.bin", 0xffffffffu, 0xffffffffu, 4, FWX_COMPONENT_TYPE_FLOAT32, FWX_ERROR_IO_ERROR},
    };
    for (const Case& c : cases) {
        const std::string path = folder.File(c.name);
        EXPECT_EQ(ImageTools::SaveImageData(data.data(), path.c_str(), c.width, c.height, c.components, c.type, 0),
                  c.status)
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
    EXPECT_EQ(ImageTools::SaveImageData(nullptr, folder.File("null.png").c_str(), 1, 1, 4, 1, 0),
              FWX_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ImageTools::SaveImageData(data.data(), nullptr, 1, 1, 4, 1, 0), FWX_ERROR_INVALID_PARAMETER);
    // The missing folder is not created on the way, and the failure to open comes back as a
    // status.
    EXPECT_EQ(ImageTools::SaveImageData(data.data(), folder.File("no/such/folder.png").c_str(), 1, 1, 4, 1, 0),
              FWX_ERROR_IO_ERROR);
    EXPECT_EQ(ImageTools::SaveImageDataBinary(data.data(), folder.File("no/such.bin").c_str(), 4), FWX_ERROR_IO_ERROR);
}

TEST(FerrowImageTools, LoadersRefuseWhatTheFilesDoNotHold)
{
    const TestFolder folder;
    unsigned w = 0, h = 0, n = 0;
    for (const char* name : {"missing.png", "missing.hdr", "missing.bmp", "missing.tga"}) {
        EXPECT_EQ(ImageTools::LoadImageData(folder.File(name).c_str(), FWX_COMPONENT_TYPE_UINT8, w, h, n), nullptr);
        // The loader leaves stb's own reason for a file that cannot be opened, so a caller asking
        // stb why a load failed gets an answer.
        EXPECT_STREQ(stbi_failure_reason(), "can't fopen") << name;
    }
    const std::string missingExr = folder.File("missing.exr");
    EXPECT_EQ(ImageTools::LoadImageData(missingExr.c_str(), FWX_COMPONENT_TYPE_UINT8, w, h, n), nullptr);

    // A FIFO without a writer and a folder are not regular files: refused at
    // once, without waiting.
    const std::string fifo = folder.File("fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ImageTools::LoadImageData(fifo.c_str(), FWX_COMPONENT_TYPE_UINT8, w, h, n), nullptr);
    // The same holds for writing: opening a FIFO that has no reader would block the save.
    EXPECT_EQ(ImageTools::SaveImageData("abcd", fifo.c_str(), 1, 1, 4, FWX_COMPONENT_TYPE_UINT8, 0),
              FWX_ERROR_IO_ERROR);
    // The folder has a picture's extension, so it gets as far as the OpenEXR loader before it is
    // refused.
    std::filesystem::create_directory(folder.File("dir.exr"));
    EXPECT_EQ(ImageTools::LoadImageData(folder.File("dir.exr").c_str(), FWX_COMPONENT_TYPE_UINT8, w, h, n), nullptr);

    // A picture of more pixels than any reader decodes, whose bytes are
    // consistent with its header: refused from the header alone.
    const std::string bomb = folder.File("bomb.png");
    ASSERT_TRUE(bombpng::Write(bomb, 16384, 16385));
    {
        const MappedFile file(bomb);
        ASSERT_TRUE(file.IsOpen());
        // The file is under 2 MiB for 16384 * 16385 = 268451840 pixels, so its length gives no
        // hint of the decoded size.
        EXPECT_LT(file.Size(), 2u << 20);
        // The input check accepts the bytes, which leaves the pixel limit as the reason for the
        // refusal below.
        EXPECT_TRUE(StbInputCheck::Acceptable(file.Data(), file.Size()));
    }
    EXPECT_EQ(ImageTools::LoadImageData(bomb.c_str(), FWX_COMPONENT_TYPE_UINT8, w, h, n), nullptr);
    EXPECT_FALSE(DecodeLimits::PixelsAllowed(16384, 16385));
    EXPECT_TRUE(DecodeLimits::PixelsAllowed(16384, 8192));
    // 2^32 * 2^32 is 2^64, which wraps to 0 in 64 bits; a plain product would look small enough.
    EXPECT_FALSE(DecodeLimits::PixelsAllowed(uint64_t(1) << 32, uint64_t(1) << 32));
    // An image without pixels is refused as well.
    EXPECT_FALSE(DecodeLimits::PixelsAllowed(0, 5));

    // Every prefix of a valid file of each format is refused, not read past.
    const std::vector<uint8_t> data = Pattern(6, 4, 4, FWX_COMPONENT_TYPE_UINT8);
    for (const char* extension : {"png", "bmp", "tga", "exr", "hdr"}) {
        const std::string path = folder.File(std::string("whole.") + extension);
        // For Radiance the first 6 * 4 * 3 = 72 of the 96 pattern bytes serve as packed RGB.
        const unsigned components = std::string(extension) == "hdr" ? 3 : 4;
        ASSERT_EQ(ImageTools::SaveImageData(data.data(), path.c_str(), 6, 4, components, FWX_COMPONENT_TYPE_UINT8, 0),
                  FWX_SUCCESS);
        const std::string whole = ReadWholeFile(path);
        const std::string cut = folder.File(std::string("cut.") + extension);
        // Cuts start at the empty file and grow by 3 bytes, staying at least two bytes short of
        // the whole.
        for (size_t size = 0; size + 1 < whole.size(); size += 3) {
            // The stream is a temporary, closed at the end of this statement, so the bytes are in
            // the file before the loader opens it.
            std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, size);
            EXPECT_EQ(ImageTools::LoadImageData(cut.c_str(), FWX_COMPONENT_TYPE_FLOAT32, w, h, n), nullptr)
                << extension << " cut to " << size;
        }
        // A type that is not a component type gives nothing.
        EXPECT_EQ(ImageTools::LoadImageData(path.c_str(), 7, w, h, n), nullptr) << extension;
    }
}

// A 2 x 1 OpenEXR file of float channels, each holding one value, in the
// order given (tinyexr keeps the order it is handed).
bool WriteExrChannels(const std::string& path, const std::vector<std::pair<const char*, float>>& channels)
{
    const int count = static_cast<int>(channels.size());
    std::vector<std::vector<float>> planes;
    std::vector<float*> pointers;
    std::vector<EXRChannelInfo> infos(channels.size());
    std::vector<int> types(channels.size(), TINYEXR_PIXELTYPE_FLOAT);
    for (size_t c = 0; c < channels.size(); ++c) {
        // One plane per channel, with the value twice because the image is two pixels wide.
        planes.push_back({channels[c].second, channels[c].second});
        // Zeroed first, so a name copied with strncpy stays terminated even at its full 255
        // characters.
        std::memset(&infos[c], 0, sizeof(EXRChannelInfo));
        std::strncpy(infos[c].name, channels[c].first, 255);
    }
    for (auto& plane : planes)
        pointers.push_back(plane.data());
    EXRHeader header;
    InitEXRHeader(&header);
    header.num_channels = count;
    // The header and the image just point into the vectors above, which must live until the file
    // is saved. They also keep the ownership, so the header is not passed to FreeEXRHeader, which
    // would free their memory.
    header.channels = infos.data();
    header.pixel_types = types.data();
    // The type asked for in the file equals the type in memory, so the channels are stored as
    // 32-bit floats without conversion.
    header.requested_pixel_types = types.data();
    EXRImage image;
    InitEXRImage(&image);
    image.num_channels = count;
    image.images = reinterpret_cast<unsigned char**>(pointers.data());
    image.width = 2;
    image.height = 1;
    // Stays null when the save succeeds; otherwise tinyexr allocates the message and it has to be
    // freed.
    const char* err = nullptr;
    const int status = SaveEXRImageToFile(&image, &header, path.c_str(), &err);
    FreeEXRErrorMessage(err);
    return status == TINYEXR_SUCCESS;
}

TEST(FerrowImageTools, OpenExrChannelsArePlacedRedGreenBlueAlphaFirst)
{
    const TestFolder folder;
    struct Case
    {
        std::vector<std::pair<const char*, float>> channels; // in file order
        std::vector<float> pixel;                             // as loaded
    };
    // Channels named R, G, B and A go first in that order, whatever their order in the file, and
    // others fill the places left, up to four. So Z is dropped when RGBA is complete, Y with A
    // loads as {A, Y}, and of five unknown names the first four stay in file order. A layer prefix
    // such as "layer." does not count.
    const Case cases[] = {
        {{{"Z", 5}, {"B", 3}, {"A", 4}, {"G", 2}, {"R", 1}}, {1, 2, 3, 4}},
        {{{"layer.B", 3}, {"layer.G", 2}, {"layer.R", 1}}, {1, 2, 3}},
        {{{"Y", 0.5f}}, {0.5f}},
        {{{"Y", 0.5f}, {"A", 0.25f}}, {0.25f, 0.5f}},
        {{{"U", 7}, {"V", 8}, {"W", 9}, {"X", 10}, {"Y", 11}}, {7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        const std::string path = folder.File("channels.exr");
        ASSERT_TRUE(WriteExrChannels(path, c.channels));
        unsigned w = 0, h = 0, n = 0;
        const auto loaded = ImageTools::LoadImageData(path.c_str(), FWX_COMPONENT_TYPE_FLOAT32, w, h, n);
        ASSERT_NE(loaded, nullptr);
        // The loaded channel count follows from the file: 4, 3, 1, 2 and 4 for the cases in turn.
        ASSERT_EQ(n, c.pixel.size());
        EXPECT_EQ(w, 2u);
        EXPECT_EQ(h, 1u);
        // Both pixels hold the same values, so i % n picks the expected channel for either.
        for (size_t i = 0; i < 2 * n; ++i)
            EXPECT_EQ(Component(loaded.get(), i, FWX_COMPONENT_TYPE_FLOAT32), c.pixel[i % n])
                << c.channels[0].first << " " << i;
    }
}

TEST(FerrowImageTools, RawDumpsAreReadBackByTheirSize)
{
    const TestFolder folder;
    // 3 * 2 pixels of 2 channels are 12 components, 48 bytes as floats.
    const std::vector<uint8_t> floats = Pattern(3, 2, 2, FWX_COMPONENT_TYPE_FLOAT32);
    const std::string bin = folder.File("f.bin");
    ASSERT_EQ(ImageTools::SaveImageData(floats.data(), bin.c_str(), 3, 2, 2, FWX_COMPONENT_TYPE_FLOAT32, 0),
              FWX_SUCCESS);
    EXPECT_EQ(std::filesystem::file_size(bin), 48u);

    // Here the shape is input: the file's size divided by the component count gives the stored
    // type, 48 / 12 = 4 bytes, so floats. The type asked for just decides what they are converted
    // to.
    unsigned w = 3, h = 2, n = 2;
    // Stored as floats (48 bytes for 12 elements), asked for as bytes.
    const auto bytes = ImageTools::LoadImageData(bin.c_str(), FWX_COMPONENT_TYPE_UINT8, w, h, n);
    ASSERT_NE(bytes, nullptr);
    // Up to one step of difference is allowed for the truncation from float to byte.
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(bytes[i], Component(floats.data(), i, FWX_COMPONENT_TYPE_FLOAT32) * 255.0f, 1.0f) << i;
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(n, 2u);

    // A size that matches no element size of the caller's count, a count of
    // zero or one that overflows: nothing.
    for (unsigned components : {5u, 0u}) {
        // Five channels make 30 components, and 48 bytes are neither 30, 60 nor 120. Fresh copies
        // are used because the loader takes the shape by reference.
        unsigned cw = 3, ch = 2, cn = components;
        EXPECT_EQ(ImageTools::LoadImageData(bin.c_str(), FWX_COMPONENT_TYPE_FLOAT32, cw, ch, cn), nullptr)
            << components;
    }
    // The product of the three is near 2^96 and does not fit 64 bits; wrapped, it could match some
    // file size by chance.
    unsigned bw = 0xffffffffu, bh = 0xffffffffu, bn = 0xffffffffu;
    EXPECT_EQ(ImageTools::LoadImageData(bin.c_str(), FWX_COMPONENT_TYPE_FLOAT32, bw, bh, bn), nullptr);

    size_t size = 0;
    // The plain binary loader takes no shape: it returns the file's bytes unconverted and reports
    // their number in size.
    const auto whole = ImageTools::LoadImageDataBinary(bin.c_str(), size);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(size, 48u);
    EXPECT_EQ(std::memcmp(whole.get(), floats.data(), 48), 0);
    EXPECT_EQ(ImageTools::LoadImageDataBinary(folder.File("none.bin").c_str(), size), nullptr);
}

} // namespace
