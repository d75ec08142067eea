/*
 * Drives the JPEG encoder with small synthetic images and checks what comes out. An encode call
 * gathers the callback's chunks into a capture, whose bytes are then compared with literal headers
 * and the shared tables, walked segment by segment, or decoded with stb_image and measured against
 * the source. Some tests compare two encodings with each other, skipping the headers where the
 * image sizes differ. The last two tests use a fixture with its own temporary directory and cover
 * the functions that write to a file.
 */
#include "Image/JpegEncoder.h"
#include "Image/JpegTables.h"

#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// Holds the output joined together and, separately, the size of each callback call, so tests can
// check both the stream and how it was cut up.
struct Capture
{
    std::vector<uint8_t> bytes;
    std::vector<int> chunkSizes;
};

// Matches the encoder's callback signature; context must point to a live Capture. The chunk is
// copied, so the capture doesn't depend on the encoder's buffer after the call returns.
void captureChunk(void* context, void* data, int size)
{
    auto* capture = static_cast<Capture*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    capture->bytes.insert(capture->bytes.end(), p, p + size);
    capture->chunkSizes.push_back(size);
}

// With no result pointer the call is expected to succeed and a return other than 1 fails the test.
// A caller that expects refusal passes result and judges the value itself. EXPECT is used because
// ASSERT macros can't be used in a function that returns a value.
Capture encode(int quality, int width, int height, int components, const std::vector<uint8_t>& pixels,
               int* result = nullptr)
{
    Capture c;
    const int r = tje_encode_with_func(captureChunk, &c, quality, width, height, components, pixels.data());
    if (result)
        *result = r;
    else
        EXPECT_EQ(r, 1);
    return c;
}

// A smooth colour image with some texture: gradients, a ring and a checker.
std::vector<uint8_t> testImage(int width, int height, int components)
{
    std::vector<uint8_t> img(static_cast<size_t>(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &img[(static_cast<size_t>(y) * width + x) * components];
            const float fx = static_cast<float>(x) / width;
            const float fy = static_cast<float>(y) / height;
            // Stays within 0 to 1, and fx and fy stay below 1, so the float to byte casts below
            // can't go out of range.
            const float ring = 0.5f + 0.5f * std::sin(40.0f * std::hypot(fx - 0.5f, fy - 0.5f));
            p[0] = static_cast<uint8_t>(255.0f * fx);
            p[1] = static_cast<uint8_t>(255.0f * ring);
            // Cells of 4x4 pixels: x = 3, y = 0 gives 40 and x = 4, y = 0 gives 200, so an edge
            // runs through the middle of the 8x8 blocks.
            p[2] = static_cast<uint8_t>(((x / 4 + y / 4) % 2) ? 200 : 40);
            if (components == 4)
                p[3] = static_cast<uint8_t>((x * 7 + y * 13) & 0xff);
        }
    return img;
}

// The generator's sequence is fixed by the standard, so one seed gives the same image on every
// platform.
std::vector<uint8_t> noiseImage(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> img(static_cast<size_t>(width) * height * 3);
    for (auto& b : img)
        b = static_cast<uint8_t>(rng() & 0xff);
    return img;
}

// Offset of the first segment with the given marker, or npos.
size_t findSegment(const std::vector<uint8_t>& jpeg, uint8_t marker, size_t from = 2)
{
    // The default start of 2 skips the SOI marker, which has no length field.
    size_t pos = from;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF)
    {
        if (jpeg[pos + 1] == marker)
            return pos;
        // Entropy-coded data follows the scan header and has no length to step over, so the walk
        // ends here. A search for 0xDA itself has already returned above.
        if (jpeg[pos + 1] == 0xDA)
            break;
        // The big-endian length counts its own two bytes but not the marker. The APP0 segment at 2
        // with length 16 leads to 20, and the comment there with length 30 leads to 52.
        pos += 2 + (static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    }
    return std::string::npos;
}

// The entropy-coded data and EOI: everything after the SOS segment.
std::vector<uint8_t> scanData(const std::vector<uint8_t>& jpeg)
{
    const size_t sos = findSegment(jpeg, 0xDA);
    EXPECT_NE(sos, std::string::npos);
    // 14 is the marker plus the 12-byte scan header for three components. Dropping all before it
    // lets images of different declared sizes be compared by their coded blocks alone.
    return std::vector<uint8_t>(jpeg.begin() + static_cast<ptrdiff_t>(sos + 14), jpeg.end());
}

double psnr(const std::vector<uint8_t>& a, const uint8_t* b, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(n);
    // Equal inputs would divide by zero, so they get a huge finite value instead. A mean squared
    // error of 1 gives about 48.1 dB; 40 dB corresponds to about 6.5.
    return mse == 0.0 ? 1e9 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(JpegEncoder, StartsWithSoiApp0AndComment)
{
    const Capture c = encode(3, 16, 16, 3, testImage(16, 16, 3));
    // SOI takes 2 bytes, APP0 18 and the comment's marker and length 4. The length 0x1E is 30: two
    // length bytes and 28 characters, with no terminating zero.
    const std::vector<uint8_t> expectedStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                                                0x00, 0x01, 0x02, 0x00, 0x00, 0x60, 0x00, 0x60, 0x00, 0x00,
                                                0xFF, 0xFE, 0x00, 0x1E};
    // Stops the test before the fixed offsets below could run past a short output.
    ASSERT_GT(c.bytes.size(), expectedStart.size() + 28);
    EXPECT_EQ(std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + 24), expectedStart);
    EXPECT_EQ(std::string(c.bytes.begin() + 24, c.bytes.begin() + 52), "Created by Tiny JPEG Encoder");
    // DQT follows the comment directly; the file ends in EOI.
    EXPECT_EQ(c.bytes[52], 0xFF);
    EXPECT_EQ(c.bytes[53], 0xDB);
    EXPECT_EQ(c.bytes[c.bytes.size() - 2], 0xFF);
    EXPECT_EQ(c.bytes.back(), 0xD9);
}

TEST(JpegEncoder, FrameHuffmanAndScanHeaders)
{
    // A width of 300 is 0x012C, so both bytes of the field are non-zero and a swapped byte order
    // would show. The height of 2 also reveals swapped dimensions.
    const Capture c = encode(3, 300, 2, 3, testImage(300, 2, 3));
    const size_t sof = findSegment(c.bytes, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    // The length 17 is 8 fixed bytes plus 3 for each of three components. Sampling 0x11 throughout
    // means chroma is not subsampled; component 1 uses quantisation table 0, the other two table
    // 1.
    const std::vector<uint8_t> expectedSof = {0xFF, 0xC0, 0x00, 17, 8, 0x00, 0x02, 0x01, 0x2C, 3,
                                              1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
    EXPECT_EQ(std::vector<uint8_t>(c.bytes.begin() + sof, c.bytes.begin() + sof + 19), expectedSof);

    // Four separate DHT segments in the order LDC, LAC, CDC, CAC.
    size_t pos = sof + 19;
    for (const auto& spec : Tarnel::Jpeg::kHuffmanSpecs)
    {
        ASSERT_EQ(c.bytes[pos], 0xFF);
        ASSERT_EQ(c.bytes[pos + 1], 0xC4);
        const int length = c.bytes[pos + 2] << 8 | c.bytes[pos + 3];
        // 19 is two length bytes, one class and id byte and 16 code counts. The symbols therefore
        // begin 21 bytes after the start of the marker.
        EXPECT_EQ(length, 19 + spec.symbolCount);
        EXPECT_EQ(c.bytes[pos + 4], spec.classAndId);
        EXPECT_TRUE(std::equal(spec.counts.begin(), spec.counts.end(), c.bytes.begin() + pos + 5));
        EXPECT_TRUE(std::equal(spec.symbols, spec.symbols + spec.symbolCount, c.bytes.begin() + pos + 21));
        pos += 2 + length;
    }
    // The scan header must start right where the fourth table ended. Component 1 uses DC and AC
    // tables 0, the others tables 1, and the scan covers coefficients 0 to 63 in one pass.
    const std::vector<uint8_t> expectedSos = {0xFF, 0xDA, 0x00, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    EXPECT_EQ(std::vector<uint8_t>(c.bytes.begin() + pos, c.bytes.begin() + pos + 14), expectedSos);
}

TEST(JpegEncoder, QuantisationSegmentsPerQuality)
{
    using Tarnel::Jpeg::kChrominanceBase;
    using Tarnel::Jpeg::kLuminanceBase;
    // Rebuilds the expected table: quality 1 takes the base as is, quality 2 divides by 10 in
    // integers with a floor of 1, and quality 3 keeps the initial ones. A base entry of 92 becomes
    // 9 at quality 2, and 12 becomes 1.
    const auto scaled = [](const std::array<uint8_t, 64>& base, int quality) {
        std::vector<uint8_t> t(64, 1);
        for (int k = 0; k < 64; ++k)
            if (quality == 1)
                t[k] = base[k];
            else if (quality == 2)
                t[k] = std::max(1, base[k] / 10);
        return t;
    };
    for (int quality = 1; quality <= 3; ++quality)
    {
        SCOPED_TRACE(quality);
        const Capture c = encode(quality, 8, 8, 3, testImage(8, 8, 3));
        const size_t dqt0 = findSegment(c.bytes, 0xDB);
        ASSERT_EQ(dqt0, 52u);
        // A segment is 69 bytes: the marker, two length bytes, the id byte and 64 entries. The
        // length field of 67 leaves out the marker.
        const size_t dqt1 = dqt0 + 69;
        for (size_t start : {dqt0, dqt1})
        {
            EXPECT_EQ(c.bytes[start + 1], 0xDB);
            EXPECT_EQ(c.bytes[start + 2], 0);
            EXPECT_EQ(c.bytes[start + 3], 67);
        }
        EXPECT_EQ(c.bytes[dqt0 + 4], 0x00);
        EXPECT_EQ(c.bytes[dqt1 + 4], 0x01);
        const std::vector<uint8_t> luma(c.bytes.begin() + dqt0 + 5, c.bytes.begin() + dqt0 + 69);
        const std::vector<uint8_t> chroma(c.bytes.begin() + dqt1 + 5, c.bytes.begin() + dqt1 + 69);
        // Entries are compared in the index order of the base arrays, so a reordering on the way
        // to the file would fail here.
        EXPECT_EQ(luma, scaled(kLuminanceBase, quality));
        EXPECT_EQ(chroma, scaled(kChrominanceBase, quality));
    }
    const Capture q2 = encode(2, 8, 8, 3, testImage(8, 8, 3));
    // Offset 57 is the first entry of the luminance table, 52 + 5. Literal values check the
    // scaling without relying on the lambda above.
    EXPECT_EQ(std::vector<uint8_t>(q2.bytes.begin() + 57, q2.bytes.begin() + 65),
              (std::vector<uint8_t>{1, 1, 1, 1, 2, 4, 5, 6}));
}

TEST(JpegEncoder, QuantisationTablesAreCopiedExactly)
{
    // Spot checks of both bases against the printed tables.
    EXPECT_EQ(Tarnel::Jpeg::kLuminanceBase[8], 12);
    // The segment test reads its expectations from these same arrays and so can't notice a wrong
    // entry in them; literals can.
    EXPECT_EQ(Tarnel::Jpeg::kLuminanceBase[47], 92);
    EXPECT_EQ(Tarnel::Jpeg::kLuminanceBase[63], 99);
    EXPECT_EQ(Tarnel::Jpeg::kChrominanceBase[15], 12);
    EXPECT_EQ(Tarnel::Jpeg::kChrominanceBase[40], 81);
    EXPECT_EQ(Tarnel::Jpeg::kChrominanceBase[48], 121);
    // The round trip over all 64 indices shows that the two maps are inverse permutations.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Tarnel::Jpeg::kZigZagToNatural[Tarnel::Jpeg::kNaturalToZigZag[i]], i);
}

TEST(JpegEncoder, OutputArrivesInChunksOf1023Bytes)
{
    for (int size : {8, 40, 97})
    {
        SCOPED_TRACE(size);
        // Noise compresses poorly, so the larger sizes give output that spans several chunks.
        const Capture c = encode(3, size, size, 3, noiseImage(size, size, 7));
        ASSERT_FALSE(c.chunkSizes.empty());
        for (size_t i = 0; i + 1 < c.chunkSizes.size(); ++i)
            EXPECT_EQ(c.chunkSizes[i], 1023);
        EXPECT_GE(c.chunkSizes.back(), 1);
        EXPECT_LE(c.chunkSizes.back(), 1023);
        // Division rounded up: 1023 bytes need one chunk, 1024 need two. An extra empty call at
        // the end would break the count.
        EXPECT_EQ(c.chunkSizes.size(), (c.bytes.size() + 1022) / 1023);
    }
}

TEST(JpegEncoder, ExactMultiplesOfTheBufferSize)
{
    // A row of n flat mid-grey blocks costs the same few bits per block; a
    // first block of another grey adds a DC step. Together they reach any
    // encoded size, among them exactly 1024 and 2046 bytes.
    const auto image = [](int blocks, uint8_t firstGrey) {
        // One row of blocks, 8 pixels high, all grey 128 until the first block is overwritten.
        std::vector<uint8_t> img(static_cast<size_t>(blocks) * 8 * 8 * 3, 128);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    img[(static_cast<size_t>(y) * blocks * 8 + x) * 3 + ch] = firstGrey;
        return img;
    };
    const struct
    {
        // 1024 leaves a single byte for the last chunk; 2046 fills two chunks exactly and must not
        // be followed by an empty one.
        size_t total;
        std::vector<int> chunks;
    } cases[] = {{1024, {1023, 1}}, {2046, {1023, 1023}}};
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.total);
        // The largest flat row that still fits, by bisection; then the first
        // block's grey adds the missing bytes.
        int low = 1;
        // The search keeps low as a row that fits and high as one that doesn't, relying on size
        // growing with the block count. Even 4096 blocks are 32768 pixels, within the largest
        // accepted width.
        int high = 4096;
        while (high - low > 1)
        {
            const int mid = (low + high) / 2;
            const size_t size = encode(3, mid * 8, 8, 3, image(mid, 128)).bytes.size();
            (size <= tc.total ? low : high) = mid;
        }
        // Tries up to four row lengths from low downwards, with 128 greys for each. The final
        // check on found matters, since the chunk sizes are compared only on an exact hit.
        bool found = false;
        for (int blocks = low; blocks > low - 4 && blocks > 0 && !found; --blocks)
            for (int grey = 128; grey < 256 && !found; ++grey)
            {
                const Capture c = encode(3, blocks * 8, 8, 3, image(blocks, static_cast<uint8_t>(grey)));
                if (c.bytes.size() == tc.total)
                {
                    found = true;
                    EXPECT_EQ(c.chunkSizes, tc.chunks);
                }
            }
        EXPECT_TRUE(found);
    }
}

TEST(JpegEncoder, FourComponentsEncodeLikeThree)
{
    // Neither side is a multiple of 8, so edge padding is covered with four components too. Alpha
    // varies between pixels and would disturb the output if it were read as colour.
    const auto rgba = testImage(21, 13, 4);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + static_cast<ptrdiff_t>(i), rgba.begin() + static_cast<ptrdiff_t>(i + 3));
    // Whole files are compared, so the headers must match as well: RGBA input is still written as
    // a three-component image.
    for (int quality = 1; quality <= 3; ++quality)
        EXPECT_EQ(encode(quality, 21, 13, 4, rgba).bytes, encode(quality, 21, 13, 3, rgb).bytes);
}

TEST(JpegEncoder, OnePixelImageIsOneBlockOfThatPixel)
{
    const std::vector<uint8_t> pixel = {200, 30, 90};
    std::vector<uint8_t> block;
    for (int i = 0; i < 64; ++i)
        block.insert(block.end(), pixel.begin(), pixel.end());
    const Capture one = encode(3, 1, 1, 3, pixel);
    const Capture full = encode(3, 8, 8, 3, block);
    // The headers record different sizes, so only the coded data can be equal; it is when the lone
    // pixel fills the whole block.
    EXPECT_EQ(scanData(one.bytes), scanData(full.bytes));

    int w = 0, h = 0, n = 0;
    uint8_t* decoded =
        stbi_load_from_memory(one.bytes.data(), static_cast<int>(one.bytes.size()), &w, &h, &n, 3);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(decoded[ch], pixel[ch], 2);
    stbi_image_free(decoded);
}

TEST(JpegEncoder, PartialBlocksRepeatTheLastColumnAndRow)
{
    const auto small = testImage(9, 9, 3);
    // Nine pixels need two blocks per side, hence 16x16. Index 8 is the last real row and column,
    // so x = 12 reads column 8.
    std::vector<uint8_t> padded(16 * 16 * 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int ch = 0; ch < 3; ++ch)
                padded[(static_cast<size_t>(y) * 16 + x) * 3 + ch] =
                    small[(static_cast<size_t>(std::min(y, 8)) * 9 + std::min(x, 8)) * 3 + ch];
    for (int quality = 1; quality <= 3; ++quality)
        EXPECT_EQ(scanData(encode(quality, 9, 9, 3, small).bytes), scanData(encode(quality, 16, 16, 3, padded).bytes));

    const Capture c = encode(3, 9, 9, 3, small);
    int w = 0, h = 0, n = 0;
    uint8_t* decoded = stbi_load_from_memory(c.bytes.data(), static_cast<int>(c.bytes.size()), &w, &h, &n, 3);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 9);
    EXPECT_GT(psnr(small, decoded, small.size()), 40.0);
    stbi_image_free(decoded);
}

TEST(JpegEncoder, DecodesBackCloseToTheSource)
{
    // 203 and 117 leave 3 and 5 pixels over after whole blocks, so both edges hold partial blocks.
    const int width = 203;
    const int height = 117;
    const auto src = testImage(width, height, 3);
    // Quality 3 must be near lossless; the coarser levels still decode.
    const struct
    {
        int quality;
        double minimumPsnr;
    } cases[] = {{3, 40.0}, {2, 30.0}, {1, 24.0}};
    // The cases run from finest to coarsest, and each must score strictly below the one before.
    // The start value admits any lossy first result.
    double previous = 1e9;
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.quality);
        const Capture c = encode(tc.quality, width, height, 3, src);
        int w = 0, h = 0, n = 0;
        uint8_t* decoded =
            stbi_load_from_memory(c.bytes.data(), static_cast<int>(c.bytes.size()), &w, &h, &n, 3);
        ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(n, 3);
        const double p = psnr(src, decoded, src.size());
        EXPECT_GT(p, tc.minimumPsnr);
        EXPECT_LT(p, previous);
        previous = p;
        stbi_image_free(decoded);
    }
}

TEST(JpegEncoder, RefusedImagesNeverReachTheWriteFunction)
{
    // Only 256 bytes, far fewer than the 65536-pixel cases would need, so those sizes must be
    // refused before pixels are read.
    const auto pixels = testImage(8, 8, 4);
    const struct
    {
        int quality, width, height, components;
    } cases[] = {
        {0, 8, 8, 3},     {4, 8, 8, 3},     {-1, 8, 8, 3},    {3, 8, 8, 2},    {3, 8, 8, 5},
        {3, 0, 8, 3},     {3, 8, 0, 3},     {3, -8, 8, 3},    {3, 65536, 1, 3}, {3, 1, 65536, 3},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(testing::Message() << tc.quality << " " << tc.width << "x" << tc.height << "x"
                                        << tc.components);
        // Starts at -1 so that the 0 checked below must have come from the encoder.
        int result = -1;
        const Capture c = encode(tc.quality, tc.width, tc.height, tc.components, pixels, &result);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(c.chunkSizes.empty());
    }
    Capture c;
    EXPECT_EQ(tje_encode_with_func(captureChunk, &c, 3, 8, 8, 3, nullptr), 0);
    EXPECT_EQ(tje_encode_with_func(nullptr, &c, 3, 8, 8, 3, pixels.data()), 0);
    EXPECT_TRUE(c.chunkSizes.empty());
    // The largest accepted side.
    const std::vector<uint8_t> row(65535 * 3, 77);
    // 65535 is the largest value that the 16-bit size fields of the frame header can hold.
    int result = -1;
    encode(3, 65535, 1, 3, row, &result);
    EXPECT_EQ(result, 1);
}

// Gives each test a directory named after the process id and the test, so parallel runs don't
// share files. It is removed afterwards even when an expectation failed.
class JpegEncoderFile : public testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("tarnel_jpeg_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    static std::vector<uint8_t> readFile(const std::filesystem::path& p)
    {
        // Binary mode and stream buffer iterators keep the bytes unaltered, whitespace included. A
        // file that can't be opened reads as empty.
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_dir;
};

TEST_F(JpegEncoderFile, WritesTheSameBytesAsTheWriteFunction)
{
    const auto src = testImage(50, 40, 3);
    const auto path = m_dir / "out.jpg";
    // The variant without a quality argument must match quality 3.
    EXPECT_EQ(tje_encode_to_file(path.c_str(), 50, 40, 3, src.data()), 1);
    EXPECT_EQ(readFile(path), encode(3, 50, 40, 3, src).bytes);
    // Reuses the path, so the earlier content must be replaced and not extended.
    EXPECT_EQ(tje_encode_to_file_at_quality(path.c_str(), 1, 50, 40, 3, src.data()), 1);
    EXPECT_EQ(readFile(path), encode(1, 50, 40, 3, src).bytes);
}

TEST_F(JpegEncoderFile, FailuresReturnZero)
{
    const auto src = testImage(50, 40, 3);
    // A file that cannot be opened.
    EXPECT_EQ(tje_encode_to_file((m_dir / "missing" / "out.jpg").c_str(), 50, 40, 3, src.data()), 0);
    EXPECT_EQ(tje_encode_to_file(nullptr, 50, 40, 3, src.data()), 0);
    // A refused encoding leaves an empty file.
    const auto refused = m_dir / "refused.jpg";
    // The file is created even though quality 7 is refused, so a caller can't take its existence
    // as a sign of success; the return value tells.
    EXPECT_EQ(tje_encode_to_file_at_quality(refused.c_str(), 7, 50, 40, 3, src.data()), 0);
    EXPECT_TRUE(std::filesystem::exists(refused));
    EXPECT_EQ(std::filesystem::file_size(refused), 0u);
    // Writes that fail (a full device) are a failure, for small and large output.
    if (std::filesystem::exists("/dev/full"))
    {
        // This device opens normally but fails writes for lack of space. With buffered output, a
        // small image may hit the error only at flush or close, and a large one already during the
        // writes, so both are tried.
        EXPECT_EQ(tje_encode_to_file("/dev/full", 50, 40, 3, src.data()), 0);
        const auto big = noiseImage(256, 256, 3);
        EXPECT_EQ(tje_encode_to_file("/dev/full", 256, 256, 3, big.data()), 0);
    }
}

} // namespace
