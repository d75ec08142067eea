/*
 * Checks what saving a frame buffer leaves on disk, by writing into the test's folder and decoding
 * the file with stb_image or OpenEXR. The 8-bit formats are compared after division by alpha and
 * truncation to bytes, EXR as undivided half floats. The failure tests expect an exception with a
 * given status and text for bad extensions, paths and sizes and for writes that run out of space.
 * The last two tests call the size check and the pixel buffer directly, without a file.
 */
#include "OutputTestSupport.h"

#include "FrameBufferFile.h"
#include "FrameBufferPixels.h"
#include "Rgb8FileWriter.h"

#include <Kaltor.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <Imath/half.h>

#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr const char* kFormatText = "can't export in this format";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const char* const kAllExtensions[] = {".png", ".bmp", ".tga", ".jpg", ".jpeg", ".exr"};

using SaveToFile = OutputTest;

// A frame buffer whose pixels all differ: a ramp per channel, alpha 1.
FrameBufferPixels Ramp(uint32_t width, uint32_t height)
{
    FrameBufferPixels pixels(width, height);
    for (size_t i = 0; i < pixels.PixelCount(); ++i)
    {
        float* p = pixels.Pixel(i);
        // The periods 251, 256 and 97 share no factor, so colours repeat only after 6,232,832
        // pixels; the largest ramp here has 60,000. Pixel 251 has red 0 again like pixel 0, but
        // its green step is (251 * 7) % 256 = 221.
        p[0] = static_cast<float>(i % 251) / 250.0f;
        p[1] = static_cast<float>((i * 7) % 256) / 255.0f;
        p[2] = 1.0f - static_cast<float>(i % 97) / 96.0f;
        // Alpha 1 makes the division by alpha a no-op, so expected bytes follow from the colour
        // alone.
        p[3] = 1.0f;
    }
    return pixels;
}

TEST_F(SaveToFile, PngTwoPixelsDivideByAlphaAndTruncate)
{
    const std::string path = PathOf("two.png");
    SaveFrameBufferToFile(MakePixels(2, 1, {{2.0f, 1.0f, 0.5f, 2.0f}, {0.5f, 0.5f, 0.5f, 1.0f}}), path.c_str());

    const DecodedImage image = DecodeRgb8(path);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.channelsInFile, 3); // no alpha stored
    // The first pixel divides to 1, 0.5 and 0.25; times 255 that is 255, 127.5 and 63.75, cut to
    // 255, 127 and 63. Rounding would give 128 and 64 instead.
    EXPECT_EQ(image.rgb, (std::vector<uint8_t>{255, 127, 63, 127, 127, 127}));
}

TEST_F(SaveToFile, EightBitConversionOfUnusualValues)
{
    struct Case
    {
        Rgba pixel;
        std::array<uint8_t, 3> bytes;
    };
    // Results are clamped to 0..255 and a value that is not a number becomes 0. In the last row
    // alpha 4 turns 0.25 into 0.0625, and 0.0625 * 255 = 15.9 is cut to 15. A negative alpha flips
    // the sign, so 0.5 / -1 ends at 0.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0}},               // 0 x (1 / 0) is not a number
        {{0.5f, 0.0f, 1.0f, 0.0f}, {255, 0, 255}},           // 0.5 / 0 is infinite
        {{kNaN, 0.25f, kInf, 1.0f}, {0, 63, 255}},
        {{-1.0f, -kInf, 1e30f, 1.0f}, {0, 0, 255}},
        {{1.0f, 0.999f, 1.0f / 255.0f, 1.0f}, {255, 254, 1}},
        {{0.5f, 0.5f, 0.5f, kNaN}, {0, 0, 0}},
        {{0.5f, 0.5f, 0.5f, -1.0f}, {0, 0, 0}},
        {{0.25f, 0.5f, 0.75f, 4.0f}, {15, 31, 47}},
    };
    std::vector<Rgba> pixels;
    for (const Case& c : cases)
        pixels.push_back(c.pixel);
    const std::string path = PathOf("values.png");
    SaveFrameBufferToFile(MakePixels(static_cast<uint32_t>(pixels.size()), 1, pixels), path.c_str());

    const DecodedImage image = DecodeRgb8(path);
    ASSERT_EQ(image.rgb.size(), pixels.size() * 3);
    for (size_t i = 0; i < std::size(cases); ++i)
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(image.rgb[i * 3 + c], cases[i].bytes[c]) << "pixel " << i << " channel " << c;
}

// PNG, BMP and TGA are lossless; JPEG at quality 100 stays close. The rows
// come out in the engine's order: its first row is the top row.
TEST_F(SaveToFile, EightBitFormatsRoundTrip)
{
    // A row of 37 pixels takes 111 bytes, which is not a multiple of 4, so BMP has to pad it to
    // 112. Unequal sides also reveal swapped dimensions.
    const uint32_t width = 37;
    const uint32_t height = 23;
    const FrameBufferPixels pixels = Ramp(width, height);
    std::vector<uint8_t> expected(pixels.PixelCount() * 3);
    for (size_t i = 0; i < pixels.PixelCount(); ++i)
        for (size_t c = 0; c < 3; ++c)
            expected[i * 3 + c] = static_cast<uint8_t>(pixels.Pixel(i)[c] * 255.0f);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> signature;
        int tolerance;
    };
    // Mixed-case names show that the extension is matched in any case. TGA has no magic number at
    // its start, so its signature stays empty and only the decoded pixels vouch for it.
    const Case cases[] = {
        {"out.PNG", {0x89, 'P', 'N', 'G'}, 0},
        {"out.bmp", {'B', 'M'}, 0},
        {"out.Tga", {}, 0},
        {"out.jpg", {0xFF, 0xD8, 0xFF}, 6},
        {"out.jpeg", {0xFF, 0xD8, 0xFF}, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(c.name);
        SaveFrameBufferToFile(pixels, path.c_str());
        const std::vector<uint8_t> bytes = ReadBytes(path);
        ASSERT_GE(bytes.size(), c.signature.size());
        EXPECT_TRUE(std::equal(c.signature.begin(), c.signature.end(), bytes.begin()));

        const DecodedImage image = DecodeRgb8(path);
        ASSERT_EQ(image.width, static_cast<int>(width));
        ASSERT_EQ(image.height, static_cast<int>(height));
        ASSERT_EQ(image.rgb.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(int(image.rgb[i]) - int(expected[i])));
        EXPECT_LE(worst, c.tolerance);
    }
}

struct ExrContents
{
    int width = 0;
    int height = 0;
    Imf::Compression compression = Imf::NO_COMPRESSION;
    std::vector<std::string> channelNames;
    std::vector<Imf::PixelType> channelTypes;
    std::vector<Rgba> pixels; // R, G, B, A in half precision
};

// Reads the four channels with the OpenEXR library into separate half planes and then interleaves
// them as R, G, B, A. A file that cannot be opened makes Imf::InputFile throw.
ExrContents ReadRgbaExr(const std::string& path)
{
    ExrContents result;
    Imf::InputFile file(path.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    // The data window includes both corners, hence the + 1: columns 0 to 39 are 40 pixels.
    result.width = window.max.x - window.min.x + 1;
    result.height = window.max.y - window.min.y + 1;
    result.compression = file.header().compression();
    for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
    {
        result.channelNames.push_back(it.name());
        result.channelTypes.push_back(it.channel().type);
    }
    const size_t count = static_cast<size_t>(result.width) * result.height;
    std::vector<Imath::half> planes[4];
    Imf::FrameBuffer frameBuffer;
    const char* names[4] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c)
    {
        planes[c].resize(count);
        // Each slice starts at its plane's first element with no shift for the window's origin, so
        // this reader needs a window that begins at (0, 0). OpenEXR fills a channel absent from
        // the file with 0, so only channelNames would show the gap.
        frameBuffer.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(planes[c].data()),
                                                sizeof(Imath::half), sizeof(Imath::half) * result.width));
    }
    file.setFrameBuffer(frameBuffer);
    file.readPixels(window.min.y, window.max.y);
    for (size_t i = 0; i < count; ++i)
        result.pixels.push_back({float(planes[0][i]), float(planes[1][i]), float(planes[2][i]), float(planes[3][i])});
    return result;
}

// Four half-float channels, values as delivered: no division by alpha.
TEST_F(SaveToFile, OpenExrStoresHalfValuesUndivided)
{
    // Division would show in each pixel: the first has alpha 2, the second alpha 0, the third
    // alpha 0.5. 65504 is the largest finite half.
    const std::vector<Rgba> source = {{2.0f, 1.0f, 0.5f, 2.0f}, {0.1f, 65504.0f, -3.0f, 0.0f}, {1e-3f, 0.0f, 7.25f, 0.5f}};
    struct Case
    {
        uint32_t width;
        uint32_t height;
        Imf::Compression compression;
    };
    const Case cases[] = {
        {3, 2, Imf::NO_COMPRESSION}, // both sides below 16: stored plain
        {40, 17, Imf::ZIP_COMPRESSION},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        const std::string path = PathOf("out" + std::to_string(c.width) + ".EXR");
        SaveFrameBufferToFile(MakePixels(c.width, c.height, source), path.c_str());

        const ExrContents exr = ReadRgbaExr(path);
        EXPECT_EQ(exr.width, static_cast<int>(c.width));
        EXPECT_EQ(exr.height, static_cast<int>(c.height));
        EXPECT_EQ(exr.compression, c.compression);
        EXPECT_EQ(exr.channelNames, (std::vector<std::string>{"A", "B", "G", "R"}));
        for (Imf::PixelType type : exr.channelTypes)
            EXPECT_EQ(type, Imf::HALF);
        ASSERT_EQ(exr.pixels.size(), static_cast<size_t>(c.width) * c.height);
        // 0.1 has no exact half, so the source goes through the same rounding before the
        // comparison.
        for (size_t i = 0; i < exr.pixels.size(); ++i)
            for (size_t k = 0; k < 4; ++k)
                ASSERT_EQ(exr.pixels[i][k], float(Imath::half(source[i % source.size()][k])))
                    << "pixel " << i << " channel " << k;
    }
}

TEST_F(SaveToFile, UnsupportedExtensionWritesNothing)
{
    const FrameBufferPixels pixels = Ramp(4, 4);
    // Only the last extension counts, so out.png.bak is refused. That no file exists afterwards
    // shows the format is decided before anything is created.
    for (const char* name : {"out.tiff", "out.hdr", "noext", "ends.", "out.png.bak"})
    {
        SCOPED_TRACE(name);
        const std::string path = PathOf(name);
        ExpectError(CatchObException([&] { SaveFrameBufferToFile(pixels, path.c_str()); }),
                    KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, kFormatText);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    ExpectError(CatchObException([&] { SaveFrameBufferToFile(pixels, nullptr); }),
                KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, kFormatText);
}

TEST_F(SaveToFile, UnwritablePathIsAnIoError)
{
    const FrameBufferPixels pixels = Ramp(20, 20);
    // The directory carries a supported extension, so the format check passes and the failure
    // comes from the path itself.
    std::filesystem::create_directory(PathOf("folder.png"));
    for (const char* extension : kAllExtensions)
    {
        SCOPED_TRACE(extension);
        const std::string missingFolder = PathOf(std::string("missing/out") + extension);
        ExpectError(CatchObException([&] { SaveFrameBufferToFile(pixels, missingFolder.c_str()); }),
                    KZR_ERROR_IO_ERROR, kIoText);
    }
    const std::string folder = PathOf("folder.png");
    ExpectError(CatchObException([&] { SaveFrameBufferToFile(pixels, folder.c_str()); }), KZR_ERROR_IO_ERROR,
                kIoText);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// The C library buffers the bytes: a full disk shows only when they are
// flushed, which the stb and tinyexr file writers never check.
TEST_F(SaveToFile, FailedWriteIsAnIoError)
{
    const FrameBufferPixels small = Ramp(3, 3);
    const FrameBufferPixels large = Ramp(300, 200);
    // /dev/full is a Linux device that refuses every write for lack of space; where it does not
    // exist, that half is skipped.
    const bool haveDevFull = std::filesystem::exists("/dev/full");
    for (const char* extension : kAllExtensions)
    {
        SCOPED_TRACE(extension);
        if (haveDevFull)
        {
            const std::string full = PathOf(std::string("full") + extension);
            // The link's name supplies the extension while the bytes go to the device. Nine pixels
            // are few enough to wait in a buffer until the flush.
            std::filesystem::create_symlink("/dev/full", full);
            ExpectError(CatchObException([&] { SaveFrameBufferToFile(small, full.c_str()); }), KZR_ERROR_IO_ERROR,
                        kIoText);
        }
        const std::string path = PathOf(std::string("limited") + extension);
        // Lives for one pass of the loop, so the old limit is back before the next format. A 300 x
        // 200 ramp needs more than 100 bytes in each format.
        FileSizeLimit limit(100);
        ExpectError(CatchObException([&] { SaveFrameBufferToFile(large, path.c_str()); }), KZR_ERROR_IO_ERROR,
                    kIoText);
    }
}

// TGA and JPEG store 16-bit sizes and none of the formats holds an empty
// image: such frame buffers fail before a file is created.
TEST_F(SaveToFile, SizesTheFormatCannotHoldAreIoErrors)
{
    struct Case
    {
        const char* name;
        uint32_t width;
        uint32_t height;
    };
    // 65536 is one more than a 16-bit field can hold. The empty cases cover a zero width, a zero
    // height and both.
    const Case cases[] = {
        {"wide.tga", 65536, 1}, {"tall.jpg", 1, 65536}, {"empty.png", 0, 0}, {"empty.bmp", 0, 5},
        {"empty.tga", 5, 0},    {"empty.jpeg", 0, 0},   {"empty.exr", 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(c.name);
        const FrameBufferPixels pixels(c.width, c.height);
        ExpectError(CatchObException([&] { SaveFrameBufferToFile(pixels, path.c_str()); }), KZR_ERROR_IO_ERROR,
                    kIoText);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The largest size TGA holds still works.
    const std::string path = PathOf("widest.tga");
    SaveFrameBufferToFile(MakePixels(65535, 1, {{0.0f, 0.5f, 1.0f, 1.0f}}), path.c_str());
    const DecodedImage image = DecodeRgb8(path);
    EXPECT_EQ(image.width, 65535);
    EXPECT_EQ(image.height, 1);
}

// The stb writers count bytes in int: sizes are judged in 64 bits before
// they get there, and a product that would wrap is refused.
TEST(Rgb8FileSizes, JudgedWithoutWrapping)
{
    struct Case
    {
        Rgb8FileKind kind;
        uint32_t width;
        uint32_t height;
        bool fits;
    };
    // Three bytes a pixel must stay below 2^31: 20000 x 20000 needs 1.2 GB, 30000 x 30000 needs
    // 2.7 GB. In 32 bits 3 * 0x55555556 wraps to 2, and 2 * 0x80000000 to 0, so that row would
    // look tiny. The last row fails by its side alone, as its 1.57 GB would fit.
    const Case cases[] = {
        {Rgb8FileKind::Png, 20000, 20000, true},
        {Rgb8FileKind::Png, 30000, 30000, false},
        {Rgb8FileKind::Bmp, 715827859, 1, true},
        {Rgb8FileKind::Bmp, 715827860, 1, false},
        {Rgb8FileKind::Png, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {Rgb8FileKind::Bmp, 0x55555556u, 0x80000000u, false},
        {Rgb8FileKind::Tga, 65535, 65535, false}, // 16-bit sides, but 12.9 GB of pixels
        {Rgb8FileKind::Jpeg, 65535, 8000, true},
        {Rgb8FileKind::Jpeg, 65536, 8000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rgb8FileFits(c.kind, c.width, c.height), c.fits) << c.width << " x " << c.height;
}

TEST(FrameBufferPixels, ZeroFilledAndSizedInSixtyFourBits)
{
    const FrameBufferPixels pixels(70000, 3);
    EXPECT_EQ(pixels.PixelCount(), 210000u);
    // Four floats make 16 bytes a pixel, 3,360,000 in all. The width of 70000 is itself too large
    // for 16 bits.
    EXPECT_EQ(pixels.ByteSize(), 210000u * 16u);
    for (size_t i = 0; i < pixels.PixelCount() * 4; ++i)
        ASSERT_EQ(pixels.Data()[i], 0.0f);

    // 2^32 - 1 squared pixels fit in 64 bits, their bytes do not: refused
    // before any allocation instead of wrapping to a small buffer.
    EXPECT_THROW(FrameBufferPixels(0xFFFFFFFFu, 0xFFFFFFFFu), std::bad_alloc);
}

} // namespace
