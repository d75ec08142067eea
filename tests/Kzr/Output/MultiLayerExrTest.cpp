/*
 * Saves layered frame buffers to real files and reads them back with the OpenEXR library, and
 * checks how layers are named, matched and refused. Most tests get their layers from MakeLayers,
 * which fills each buffer that AddLayer returns, and then call Save. Layer names become the
 * prefixes of the file's channels, so unique names are what keeps one layer from replacing
 * another. Failures show at two levels: FrameBufferLayers throws an error with a code and text,
 * while the exporter beneath returns -1.
 */
#include "OutputTestSupport.h"

#include "FrameBufferLayers.h"
#include "OpenExrExporter.h"

#include <Kaltor.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <Imath/half.h>

#include <cstring>
#include <fstream>

namespace {

constexpr const char* kMismatchText = "All layers must have the same format/size.";

const kzr_framebuffer_format kRgbaFloat = {4, KZR_COMPONENT_TYPE_FLOAT32};

using MultiLayerExr = OutputTest;

// Fills a layer the way an engine would: pixel i of layer `layer` is
// (i + layer, -i / 8, layer / 4 + 0.125, 0.5).
void FillLayer(float* data, size_t pixelCount, int layer)
{
    // The values differ by pixel, channel and layer, so swapped planes or rows show up. Pixel 8 of
    // layer 1, for example, gets 8 + 1 = 9, -8 / 8 = -1, 1 / 4 + 0.125 = 0.375 and 0.5.
    for (size_t i = 0; i < pixelCount; ++i)
    {
        data[i * 4 + 0] = static_cast<float>(i) + static_cast<float>(layer);
        data[i * 4 + 1] = -static_cast<float>(i) / 8.0f;
        data[i * 4 + 2] = static_cast<float>(layer) / 4.0f + 0.125f;
        data[i * 4 + 3] = 0.5f;
    }
}

// Builds one filled layer per name, all of one size and format. An empty name leaves the naming to
// AddLayer. The width is widened before the multiplication, so the pixel count is not cut to 32
// bits.
FrameBufferLayers MakeLayers(uint32_t width, uint32_t height, const std::vector<std::string>& objectNames)
{
    const kzr_framebuffer_desc desc = {width, height};
    FrameBufferLayers layers(kRgbaFloat, desc);
    for (size_t i = 0; i < objectNames.size(); ++i)
        FillLayer(layers.AddLayer(kRgbaFloat, desc, objectNames[i]), size_t(width) * height, int(i));
    return layers;
}

TEST_F(MultiLayerExr, ChannelsHeaderAndHalfPixels)
{
    const uint32_t width = 5;
    const uint32_t height = 3;
    const std::string path = PathOf("layers.exr");
    MakeLayers(width, height, {"beauty", ""}).Save(path.c_str());

    Imf::InputFile file(path.c_str());
    const Imf::Header& header = file.header();
    EXPECT_EQ(header.compression(), Imf::ZIPS_COMPRESSION);
    EXPECT_EQ(header.lineOrder(), Imf::INCREASING_Y);
    // Both corners of an OpenEXR window are inclusive, so 5 by 3 pixels end at (4, 2).
    EXPECT_EQ(header.dataWindow(), Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(4, 2)));
    EXPECT_EQ(header.displayWindow(), header.dataWindow());
    EXPECT_EQ(header.pixelAspectRatio(), 1.0f);
    EXPECT_EQ(header.screenWindowCenter(), Imath::V2f(0.0f, 0.0f));
    EXPECT_EQ(header.screenWindowWidth(), 1.0f);

    std::vector<std::string> names;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it)
    {
        names.push_back(it.name());
        EXPECT_EQ(it.channel().type, Imf::HALF) << it.name();
        EXPECT_EQ(it.channel().xSampling, 1);
        EXPECT_EQ(it.channel().ySampling, 1);
        EXPECT_FALSE(it.channel().pLinear);
    }
    // The unnamed second layer is called after its index, 1. The list runs in name order, which
    // puts B before G before R and fixes the plane numbers used below.
    EXPECT_EQ(names, (std::vector<std::string>{"beauty.B", "beauty.G", "beauty.R", "channel1.B", "channel1.G",
                                               "channel1.R"})); // no alpha

    const size_t count = size_t(width) * height;
    std::vector<Imath::half> planes[6];
    Imf::FrameBuffer frameBuffer;
    for (size_t c = 0; c < 6; ++c)
    {
        planes[c].resize(count);
        // The base pointer stands for pixel (0, 0) and the strides are one half per column and one
        // row of halves per line. This works without an offset because the data window starts at
        // the origin.
        frameBuffer.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(planes[c].data()),
                                                sizeof(Imath::half), sizeof(Imath::half) * width));
    }
    file.setFrameBuffer(frameBuffer);
    // The last scan line is inclusive too: 0 to 2 for three rows.
    file.readPixels(0, int(height) - 1);

    for (int layer = 0; layer < 2; ++layer)
    {
        std::vector<float> expected(count * 4);
        FillLayer(expected.data(), count, layer);
        // The expected floats go through half as well, since that is what the file stores; both
        // sides are then rounded alike and can be compared exactly.
        for (size_t i = 0; i < count; ++i)
        {
            // names are sorted B, G, R within a layer
            EXPECT_EQ(float(planes[layer * 3 + 2][i]), float(Imath::half(expected[i * 4 + 0])));
            EXPECT_EQ(float(planes[layer * 3 + 1][i]), float(Imath::half(expected[i * 4 + 1])));
            EXPECT_EQ(float(planes[layer * 3 + 0][i]), float(Imath::half(expected[i * 4 + 2])));
        }
    }
}

TEST(FrameBufferLayerNames, ObjectNameOnceThenChannelAndIndex)
{
    struct Case
    {
        std::vector<std::string> objectNames;
        std::vector<std::string> layerNames;
    };
    // A layer keeps its object name if no earlier layer has it; otherwise it gets "channel" and
    // its index. In the third case the second "diffuse" stands at index 2 and becomes channel2. In
    // the fourth the unnamed layer takes channel0 first, so the object really called channel0 ends
    // up as channel1.
    const Case cases[] = {
        {{"beauty", "beauty"}, {"beauty", "channel1"}},
        {{"", "", ""}, {"channel0", "channel1", "channel2"}},
        {{"diffuse", "", "diffuse", "albedo"}, {"diffuse", "channel1", "channel2", "albedo"}},
        {{"", "channel0"}, {"channel0", "channel1"}},
        // An earlier frame buffer already carries the generated name: the
        // next free number, so no layer overwrites another.
        {{"channel1", ""}, {"channel1", "channel2"}},
        {{"channel1", "channel2", ""}, {"channel1", "channel2", "channel3"}},
    };
    for (const Case& c : cases)
    {
        const FrameBufferLayers layers = MakeLayers(2, 2, c.objectNames);
        EXPECT_EQ(layers.Names(), c.layerNames);
    }
}

TEST_F(MultiLayerExr, ClashingObjectNamesKeepEveryLayer)
{
    const std::string path = PathOf("clash.exr");
    MakeLayers(2, 1, {"channel1", "", "channel1"}).Save(path.c_str());
    Imf::InputFile file(path.c_str());
    size_t channels = 0;
    for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it)
        ++channels;
    // Three layers of three colour channels. The names come out as channel1, channel2 and
    // channel3; a shared name would merge channels and give fewer than nine.
    EXPECT_EQ(channels, 9u);
}

TEST(FrameBufferLayerCheck, MismatchedFormatOrSizeIsRefused)
{
    struct Case
    {
        kzr_framebuffer_format format;
        kzr_framebuffer_desc desc;
    };
    const kzr_framebuffer_desc reference = {640, 480};
    // Each case departs from the reference in one respect: height, width, number of components or
    // component type.
    const Case cases[] = {
        {kRgbaFloat, {640, 360}},
        {kRgbaFloat, {320, 480}},
        {{3, KZR_COMPONENT_TYPE_FLOAT32}, reference},
        {{4, KZR_COMPONENT_TYPE_FLOAT16}, reference},
    };
    for (const Case& c : cases)
    {
        FrameBufferLayers layers(kRgbaFloat, reference);
        ASSERT_NE(layers.AddLayer(kRgbaFloat, reference, "first"), nullptr);
        ExpectError(CatchObException([&] { layers.AddLayer(c.format, c.desc, "second"); }),
                    KZR_ERROR_INVALID_PARAMETER, kMismatchText);
        // The refused layer must leave neither pixels nor a name behind, or the two lists would
        // fall out of step.
        EXPECT_EQ(layers.Count(), 1u);
        EXPECT_EQ(layers.Names().size(), 1u);
    }
}

// A file already at the path is removed, not written through: a link there
// is replaced and its target left as it was.
TEST_F(MultiLayerExr, ReplacesAnExistingFileOrLink)
{
    const std::string path = PathOf("existing.exr");
    {
        std::ofstream junk(path, std::ios::binary);
        // Far longer than the image written next, so old bytes left at the end would show in the
        // file size.
        junk << std::string(100000, 'x');
    }
    MakeLayers(3, 2, {"a"}).Save(path.c_str());
    EXPECT_NO_THROW(Imf::InputFile(path.c_str()));
    EXPECT_LT(std::filesystem::file_size(path), 100000u);

    const std::string target = PathOf("target.txt");
    const std::string link = PathOf("link.exr");
    {
        std::ofstream out(target);
        out << "keep";
    }
    std::filesystem::create_symlink(target, link);
    MakeLayers(3, 2, {"a"}).Save(link.c_str());
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    // The path now holds an image of its own, while the link's former target still reads "keep".
    EXPECT_NO_THROW(Imf::InputFile(link.c_str()));
    EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(MultiLayerExr, FailedWriteIsAnIoError)
{
    const FrameBufferLayers layers = MakeLayers(8, 8, {"beauty", "normal"});
    // Save does not create the missing parent folder.
    const std::string missing = PathOf("missing/layers.exr");
    ExpectError(CatchObException([&] { layers.Save(missing.c_str()); }), KZR_ERROR_IO_ERROR, kIoText);

    const std::string folder = PathOf("folder.exr");
    // The folder is empty, so a plain remove of whatever is at the path could delete it; the check
    // below makes sure it survives.
    std::filesystem::create_directory(folder);
    ExpectError(CatchObException([&] { layers.Save(folder.c_str()); }), KZR_ERROR_IO_ERROR, kIoText);
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // The disk fills up halfway through the pixels, or, for a file small
    // enough to sit in the C library's buffer, only when it is closed.
    struct Case
    {
        uint32_t size;
        uint64_t limit;
    };
    // Two layers of 64 by 64 pixels hold 64 x 64 x 6 channels x 2 bytes = 49,152 bytes before
    // compression. At 4 by 4 the pixels come to just 192 bytes, and the header takes the file past
    // its limit of 300.
    for (const Case& c : {Case{64, 600}, Case{64, 4000}, Case{4, 300}})
    {
        SCOPED_TRACE(c.limit);
        const FrameBufferLayers limited = MakeLayers(c.size, c.size, {"beauty", "normal"});
        // The limit is part of the name, so each case starts without a file at its path.
        const std::string path = PathOf("limited" + std::to_string(c.limit) + ".exr");
        FileSizeLimit sizeLimit(c.limit);
        ExpectError(CatchObException([&] { limited.Save(path.c_str()); }), KZR_ERROR_IO_ERROR, kIoText);
    }
}

TEST_F(MultiLayerExr, ExporterReportsMinusOneAndLeavesTheErrorText)
{
    std::vector<float> pixels(4 * 4, 0.25f);
    const std::vector<const float*> layers = {pixels.data()};
    const char sentinel[] = "untouched";
    const char* err = sentinel;

    const std::string good = PathOf("good.exr");
    EXPECT_EQ(OpenExrExporter::SaveEXR_MultiLayers(layers, 2, 2, good.c_str(), &err, {"x"}), 0);
    const std::string missing = PathOf("missing/bad.exr");
    EXPECT_EQ(OpenExrExporter::SaveEXR_MultiLayers(layers, 2, 2, missing.c_str(), &err, {"x"}), -1);
    // Two layers of one name would share their channels.
    EXPECT_EQ(OpenExrExporter::SaveEXR_MultiLayers({pixels.data(), pixels.data()}, 2, 2, good.c_str(), &err,
                                                   {"x", "x"}),
              -1);
    // An empty image is refused as well, although the path could be written.
    EXPECT_EQ(OpenExrExporter::SaveEXR_MultiLayers(layers, 0, 2, good.c_str(), &err, {"x"}), -1);
    // This compares addresses, not text: the exporter never points err at a message, so callers
    // have to go by the return value.
    EXPECT_EQ(err, sentinel);
}

} // namespace
