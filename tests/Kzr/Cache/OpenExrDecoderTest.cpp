/*
 * Builds small EXR files from channels with known values, decodes each from a file and from memory
 * through DecodeBoth, and compares the resulting floats with the expected interleaved pixels.
 * Channel and Interleaved count pixels the same way, base plus pixel index, so a wrong float tells
 * which channel and which pixel it came from. For instance, 204 is pixel 4 of the channel based at
 * 200, the middle of the second row.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageFixtures.h"

using namespace ImageFixtures;

namespace {

// Width and height differ, so swapped dimensions show up in the size checks. With six pixels a
// channel spans base to base + 5, so bases that must be told apart need to lie at least 6 apart.
constexpr int kWidth = 3;
constexpr int kHeight = 2;

// A channel whose value at pixel i is base + i.
ExrChannel Channel(const std::string& name, float base)
{
    ExrChannel channel{name, {}};
    for (int i = 0; i < kWidth * kHeight; ++i)
        channel.values.push_back(base + float(i));
    return channel;
}

// Needs a successful decode with float pixels: the record must have a pixel block, and its size
// must be a multiple of 4.
std::vector<float> Floats(const ObImageCache::Entry& entry)
{
    std::vector<float> out(entry.sizeInBytes / 4);
    std::memcpy(out.data(), entry.pixels.get(), entry.sizeInBytes);
    return out;
}

// Interleaves channels' values pixel by pixel.
std::vector<float> Interleaved(const std::vector<float>& bases)
{
    std::vector<float> out;
    for (int i = 0; i < kWidth * kHeight; ++i)
        for (float base : bases)
            out.push_back(base + float(i));
    return out;
}

} // namespace

TEST(OpenExrDecoder, SlotsChannelsByTheirLastLetter)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        std::vector<ExrChannel> channels;
        unsigned components;
        std::vector<float> bases; // R, G, B, A as they land
    };
    // The bases are in output order, whatever order the channels were given in. In "layers" the
    // beauty values must land, with none of the diffuse values 1 to 8 among them.
    const Case cases[] = {
        {"ABGR", {Channel("A", 400), Channel("B", 300), Channel("G", 200), Channel("R", 100)}, 4, {100, 200, 300, 400}},
        {"BGR", {Channel("B", 300), Channel("G", 200), Channel("R", 100)}, 3, {100, 200, 300}},
        {"lower case", {Channel("r", 100), Channel("g", 200), Channel("b", 300)}, 3, {100, 200, 300}},
        {"single Y", {Channel("Y", 700)}, 1, {700}},
        {"layers", {Channel("diffuse.R", 1), Channel("diffuse.G", 2), Channel("diffuse.B", 3),
                    Channel("beauty.R", 100), Channel("beauty.G", 200), Channel("beauty.B", 300)},
         3, {100, 200, 300}},
        {"extra channels", {Channel("R", 100), Channel("G", 200), Channel("B", 300), Channel("Z", 9)}, 3,
         {100, 200, 300}},
    };
    for (const Case& c : cases) {
        for (int compression : {0, 3}) { // none, zip
            const Outcome outcome = DecodeBoth(dir, ".exr", Exr(c.channels, 0, 0, kWidth, kHeight, compression));
            // Stops the test here, because a failed outcome has no pixels for Floats to copy.
            ASSERT_EQ(outcome.status, 0) << c.name;
            const ObImageCache::Entry& e = outcome.entry;
            EXPECT_EQ(e.format.num_components, c.components) << c.name;
            EXPECT_EQ(e.format.type, 3u);
            EXPECT_EQ(e.desc.image_width, unsigned(kWidth));
            EXPECT_EQ(e.desc.image_height, unsigned(kHeight));
            // Four bytes per float: 48 for ABGR, 36 for three components, 12 for the single Y.
            EXPECT_EQ(e.desc.image_row_pitch, kWidth * c.components * 4);
            EXPECT_EQ(Floats(e), Interleaved(c.bases)) << c.name;
        }
    }
}

TEST(OpenExrDecoder, FailsWithoutRedGreenAndBlue)
{
    TempDir dir;
    // A lone Y decodes, but here all three names of the first set end in Y, which leaves red,
    // green and blue unfilled. The other sets lack blue or red.
    const std::vector<std::vector<ExrChannel>> failing = {
        {Channel("Y", 1), Channel("RY", 2), Channel("BY", 3)}, // luminance and chroma
        {Channel("R", 1), Channel("G", 2)},
        {Channel("G", 1), Channel("B", 2), Channel("A", 3)},
    };
    for (const auto& channels : failing) {
        const Outcome outcome = DecodeBoth(dir, ".exr", Exr(channels, 0, 0, kWidth, kHeight));
        EXPECT_EQ(outcome.status, KZR_ERROR_IO_ERROR);
        EXPECT_EQ(outcome.message, "Can't load image");
    }
}

TEST(OpenExrDecoder, PlacesAnOffsetDataWindowAtIndexZero)
{
    TempDir dir;
    const std::vector<ExrChannel> channels = {Channel("R", 100), Channel("G", 200), Channel("B", 300)};
    // One origin is positive and one negative. Without subtracting it, pixel (10, 20) would go to
    // index 20 * 3 + 10 = 70 of a six-pixel image.
    for (const auto& [x, y] : {std::pair{10, 20}, std::pair{-5, -7}}) {
        const Outcome outcome = DecodeBoth(dir, ".exr", Exr(channels, x, y, kWidth, kHeight, 3));
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.entry.desc.image_width, unsigned(kWidth));
        EXPECT_EQ(outcome.entry.desc.image_height, unsigned(kHeight));
        EXPECT_EQ(Floats(outcome.entry), Interleaved({100, 200, 300}));
    }
}
