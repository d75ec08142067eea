/*
 * Drives the image registry from file name to pixels and back: a name selects a reader by pattern,
 * the reader makes a pixel block, and a name leads free() to the reader that releases it. The
 * tests write small generated images into the fixture's scratch folder, load them and compare
 * pixels, reported properties and log text. Blocks taken through the fixture's load() helper are
 * remembered and freed by name in its destructor. Tests that replace readers or load from several
 * threads therefore call the registry directly and free the blocks themselves.
 */
#include "ImageTestSupport.h"

#include "Common/Image/ImageIoIes.h"
#include "Common/Image/PixelPassBase.h"

#include <TiffFiles.h>

#include <OpenEXR/ImfHeader.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

using TarnelNext::float4;
using TarnelNext::ImageIo;
using TarnelNext::int2;

namespace nextimage
{
namespace
{
using RegistryTest = nextimage::ImageIoFixture;

// A reader that counts what the registry hands it.
class SpyReader : public TarnelNext::ImageIoFuncBase
{
public:
    // Hands out the reader's own member array without touching the disk, so a test can recognise
    // the block by address and the name need not exist as a file.
    void* load(const char*, int2& size, int& type, int& channels) const override
    {
        ++loads;
        size = int2{1, 1};
        type = 7; // any nonzero type reports as float
        channels = 4;
        return &pixel;
    }
    void* loadFromData(std::istream&, int2&) const override { return nullptr; }
    // Only notes the pointer: the block is part of this object, so there is nothing to release.
    void deallocate(void* p) const override { freed = p; }
    bool write(const char*, const float4*, const int2&) const override { return true; }

    // Mutable because the reader interface is const, yet the spy has to record its calls.
    mutable int loads = 0;
    mutable void* freed = nullptr;
    mutable float pixel[4] = {};
};

// Makes repeatable pixel bytes in which neighbours differ, so shifted or swapped channels show up
// in a comparison. Byte 5 is 5 * 37 + 1 = 186; byte 7 is 259 + 1 = 260, which wraps to 4.
Bytes gradient(int w, int h, int channels)
{
    Bytes out(size_t(w) * h * channels);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>((i * 37 + i / 5) & 0xFF);
    return out;
}
} // namespace

TEST_F(RegistryTest, BuiltInEntriesInSearchOrder)
{
    // The order matters as much as the contents, because a name holding two patterns goes to the
    // earlier entry.
    const char* expected[] = {".png", ".jpg", ".gif", ".bmp", ".tga", ".exr",
                              ".hdr", ".dds", ".ktx", ".tif", ".tiff", ".ies"};
    // Asserted rather than expected, so that the loop below does not index entries that are not
    // there.
    ASSERT_EQ(m_io.getEntryCount(), 12u);
    for (uint64_t i = 0; i < 12; ++i)
        EXPECT_STREQ(m_io.getEntry(i).pattern, expected[i]) << i;
    // One reader per family, shared by its patterns.
    for (uint64_t i = 1; i < 5; ++i)
        EXPECT_EQ(m_io.getEntry(i).reader, m_io.getEntry(0).reader);
    // Entries 7 and 8 are .dds and .ktx, 9 and 10 the two TIFF spellings; .exr at 5 must not share
    // the reader of .png.
    EXPECT_EQ(m_io.getEntry(7).reader, m_io.getEntry(8).reader);
    EXPECT_EQ(m_io.getEntry(9).reader, m_io.getEntry(10).reader);
    EXPECT_NE(m_io.getEntry(5).reader, m_io.getEntry(0).reader);
    EXPECT_EQ(&ImageIo::getInstance(), &ImageIo::getInstance());
}

TEST_F(RegistryTest, PatternsAreSearchedInTheLowerCasedPath)
{
    const Bytes rgb = gradient(3, 2, 3);
    std::filesystem::create_directories(m_dir.Path("maps"));
    // The upper-case extension matches only because load() lowers the path before searching it.
    const std::string wood = m_dir.Write("maps/Wood.PNG", ImageFiles::Png(3, 2, 3, rgb));
    // PNG bytes under a name with ".png" before ".exr": the first registered
    // pattern found selects the reader.
    const std::string twoNames = m_dir.Write("x.png.exr", ImageFiles::Png(3, 2, 3, rgb));
    // ".jpg" does not occur in ".jpeg", so no pattern matches. The contents are a valid PNG, which
    // makes the name the only reason for the load to fail.
    const std::string jpeg = m_dir.Write("image.jpeg", ImageFiles::Png(3, 2, 3, rgb));
    TiffFiles::Layout layout;
    layout.width = 3;
    layout.height = 2;
    const std::string tiff = m_dir.Write("a.tiff", TiffFiles::Image(m_dir, layout, rgb));

    for (const std::string& path : {wood, twoNames})
    {
        int2 size{0, 0};
        ImageIo::ImageProps props;
        const unsigned char* pixels = load(path, size, props);
        ASSERT_NE(pixels, nullptr) << path;
        EXPECT_EQ(size.x, 3);
        EXPECT_EQ(size.y, 2);
        EXPECT_EQ(props.componentType, 0u);
        EXPECT_EQ(props.channelCount, 3);
        // PNG is lossless, so all 18 bytes (3 x 2 pixels, 3 channels) must come back unchanged.
        EXPECT_EQ(Bytes(pixels, pixels + rgb.size()), rgb);
        EXPECT_NE(logText().find("Texture Loaded (" + path + ")\n"), std::string::npos);
    }
    {
        int2 size{0, 0};
        ImageIo::ImageProps props;
        ASSERT_NE(load(tiff, size, props), nullptr); // ".tif" is found first
        EXPECT_EQ(props.channelCount, 4);
    }

    // No pattern: null and no message at all.
    TarnelNext::LogWriter::getInstance().init();
    int2 size{0, 0};
    ImageIo::ImageProps props;
    EXPECT_EQ(load(jpeg, size, props), nullptr);
    // The log was started afresh just before this load; otherwise the "Texture Loaded" lines from
    // above would still be in it.
    EXPECT_EQ(logText(), "");

    // Writes are matched against the name as given.
    const float4 pixel[1] = {{0.5f, 0.5f, 0.5f, 1.0f}};
    // Unlike load(), write() does not lower the name: ".PNG" misses ".png", which gives an error
    // line and no file.
    m_io.write(m_dir.Path("out.PNG").c_str(), pixel, int2{1, 1});
    EXPECT_EQ(logText(), "Error:\tUnsupported file format (" + m_dir.Path("out.PNG") + ")\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("out.PNG")));
}

TEST_F(RegistryTest, ReadersFailQuietlyExceptStb)
{
    int2 size{0, 0};
    ImageIo::ImageProps props;
    TarnelNext::LogWriter::getInstance().init();
    for (const char* name : {"none.exr", "none.hdr", "none.dds", "none.ktx", "none.tif", "none.ies"})
        EXPECT_EQ(load(m_dir.Path(name), size, props), nullptr) << name;
    // Checked before the .png load below, which is the one that adds a line to the log.
    EXPECT_EQ(logText(), "");
    EXPECT_EQ(load(m_dir.Path("none.png"), size, props), nullptr);
    EXPECT_EQ(logText(), "Error:\tTexture Not Found (" + m_dir.Path("none.png") + ")\n");
}

TEST_F(RegistryTest, ThreadsLoadThroughTheProcessWideRegistry)
{
    const Bytes rgb = gradient(8, 8, 3);
    const std::string png = m_dir.Write("shared.png", ImageFiles::Png(8, 8, 3, rgb));
    std::vector<float> rgba(8 * 8 * 4, 0.5f);
    const std::string exr = m_dir.Write("shared.exr", ImageFiles::Exr(8, 8, rgba));
    // One counter per thread: each thread touches only its own element, so no lock is needed.
    std::vector<int> loaded(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The first calls race to make the registry.
            const ImageIo& io = ImageIo::getInstance();
            for (int i = 0; i < 10; ++i)
            {
                // Threads alternate between the formats and neighbours start on different ones:
                // thread 0 begins with the EXR, thread 1 with the PNG. Both readers are thus in
                // use side by side.
                const std::string& path = (i + t) % 2 ? png : exr;
                int2 size{0, 0};
                ImageIo::ImageProps props;
                // Goes to the registry directly, since the fixture's load() appends to a vector
                // that is not guarded against concurrent use.
                void* pixels = io.load(path.c_str(), size, props);
                if (pixels && size.x == 8 && size.y == 8)
                    ++loaded[t];
                io.free(path.c_str(), pixels);
            }
        });
    // The counters may be read only after the joins, and the expectations then run on the test's
    // own thread.
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(loaded[t], 10) << t;
}

TEST_F(RegistryTest, RegisteringAPatternAgainReplacesItsReader)
{
    // Both readers live on the stack and die before the fixture's registry does, so no entry may
    // still point at them when the test ends.
    SpyReader first;
    SpyReader second;
    m_io.registerFunc(".spy", &first);
    EXPECT_EQ(first.getRefCount(), 1);
    EXPECT_EQ(m_io.getEntryCount(), 13u);
    m_io.registerFunc(".spy", &second);
    EXPECT_EQ(m_io.getEntryCount(), 13u);
    // Replacing an entry releases the old reader and takes a reference on the new one, while the
    // entry count stays at 13.
    EXPECT_EQ(first.getRefCount(), 0);
    EXPECT_EQ(second.getRefCount(), 1);
    // A built-in pattern keeps its place and gets the new reader.
    m_io.registerFunc(".png", &second);
    EXPECT_EQ(m_io.getEntry(0).reader, &second);
    // References are counted per entry: one for ".spy" and one for ".png".
    EXPECT_EQ(second.getRefCount(), 2);

    int2 size{0, 0};
    ImageIo::ImageProps props;
    // Not loaded through the fixture's helper: its destructor would free the block by name at a
    // time when ".spy" belongs to another reader.
    void* pixels = m_io.load("A.SPY", size, props);
    ASSERT_EQ(pixels, second.pixel);
    EXPECT_EQ(props.componentType, 1u);
    EXPECT_EQ(props.channelCount, 4);
    // The spelling differs from the loaded name on purpose; free() needs only the pattern to find
    // the reader.
    m_io.free("a.Spy", pixels);
    EXPECT_EQ(second.freed, pixels);
    // The address is that of a local variable, so any attempt to release it would be an error; an
    // unmatched name must leave the pointer alone.
    m_io.free("a.unknown", &size); // nothing happens
    EXPECT_EQ(first.loads, 0);

    // The registry drops its references before the readers go.
    m_io.registerFunc(".png", &first);
    m_io.registerFunc(".spy", &first);
    EXPECT_EQ(second.getRefCount(), 0);
    // Entry 1, .jpg, still holds the built-in reader. Putting it into both replaced entries takes
    // the count of the first spy from 2 to 0.
    m_io.registerFunc(".png", m_io.getEntry(1).reader);
    m_io.registerFunc(".spy", m_io.getEntry(1).reader);
    EXPECT_EQ(first.getRefCount(), 0);
}

TEST_F(RegistryTest, EightBitWritersRoundTrip)
{
    // Float pixels become bytes by truncation of value x 255; alpha is dropped.
    const int w = 16;
    const int h = 8;
    std::vector<float4> pixels(w * h);
    Bytes expected;
    for (int i = 0; i < w * h; ++i)
    {
        // Dividing by w - 1 and h - 1 makes the ramps reach both 0 and 1, so the ends of the byte
        // range are covered.
        const float r = float(i % w) / (w - 1);
        const float g = float(i / w) / (h - 1);
        const float b = 0.5f * (r + g);
        pixels[i] = float4{r, g, b, 0.25f};
        // Pixel 17 (column 1, row 1) has blue 0.5 * (1/15 + 1/7) = 0.1048; times 255 that is 26.7,
        // stored as 26 and not rounded to 27.
        for (float v : {r, g, b})
            expected.push_back(TarnelNext::PixelPassBase::f2u(v));
    }
    struct Case
    {
        const char* name;
        int tolerance;
    };
    // The first three formats keep bytes exactly; JPEG is lossy and may be off by up to 6 per
    // byte.
    for (const Case& c : {Case{"rt.png", 0}, Case{"rt.bmp", 0}, Case{"rt.tga", 0}, Case{"rt.jpg", 6}})
    {
        const std::string path = m_dir.Path(c.name);
        m_io.write(path.c_str(), pixels.data(), int2{w, h});
        EXPECT_NE(logText().find("Texture Written (" + path + ")\n"), std::string::npos) << c.name;
        int2 size{0, 0};
        ImageIo::ImageProps props;
        const unsigned char* read = load(path, size, props);
        ASSERT_NE(read, nullptr) << c.name;
        ASSERT_EQ(size.x, w);
        ASSERT_EQ(size.y, h);
        // Must hold before the comparison below, which reads three bytes for each of the 128
        // pixels.
        ASSERT_EQ(props.channelCount, 3) << c.name;
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(int(read[i]) - int(expected[i])));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }

    // A writer that fails reports it: no "Texture Written" for a folder that
    // does not exist, or for formats without a writer.
    TarnelNext::LogWriter::getInstance().init();
    for (const char* name : {"missing/rt.png", "missing/rt.jpg", "missing/rt.exr", "rt.gif", "rt.hdr", "rt.dds",
                             "rt.tif", "rt.ies"})
        m_io.write(m_dir.Path(name).c_str(), pixels.data(), int2{w, h});
    // The registry stays silent when a writer fails, so an empty log is the sign that none of
    // these writes was reported as done.
    EXPECT_EQ(logText(), "");
    // Calls the writer itself to see its false result, which the registry's write() does not show
    // in the log.
    EXPECT_FALSE(TarnelNext::ImageIoIes().write(m_dir.Path("p.ies").c_str(), pixels.data(), int2{w, h}));
}

TEST_F(RegistryTest, OpenExrRoundTripAndChannelChoice)
{
    // Values a half holds exactly survive the four half channels.
    const std::vector<float4> pixels = {{0.5f, 0.25f, 2.0f, 1.0f}, {0.0f, 1.5f, 0.125f, 0.75f},
                                        {4.0f, 0.0625f, 1.0f, 0.0f}, {-1.0f, 3.0f, 0.375f, 0.5f}};
    const std::string path = m_dir.Path("rt.exr");
    m_io.write(path.c_str(), pixels.data(), int2{2, 2});
    int2 size{0, 0};
    ImageIo::ImageProps props;
    const float* read = load<float>(path, size, props);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(props.componentType, 1u);
    ASSERT_EQ(props.channelCount, 4);
    ASSERT_EQ(size.x, 2);
    ASSERT_EQ(size.y, 2);
    // Values above 1 and the negative one are included, so clamping to the 0..1 range would be
    // noticed.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(read[4 * i + c], pixels[i][c]) << i << " " << c;

    using ImageFiles::ExrChannel;
    struct Case
    {
        const char* name;
        std::vector<ExrChannel> channels;
        int expectedChannels; // 0: refused
        std::vector<float> firstPixel;
    };
    // Luminance alone loads as one channel, but luminance with alpha is refused. With two layers
    // the first one is taken: the file lists B, G, R, and the pixel comes back as R, G, B = 0.1,
    // 0.2, 0.3 without the specular values.
    const std::vector<Case> cases = {
        {"y.exr", {{"Y", {0.5f, 0.25f}}}, 1, {0.5f}},
        {"ya.exr", {{"A", {1.0f, 1.0f}}, {"Y", {0.5f, 0.25f}}}, 0, {}},
        {"layers.exr",
         {{"diffuse.B", {0.3f, 0.0f}},
          {"diffuse.G", {0.2f, 0.0f}},
          {"diffuse.R", {0.1f, 0.0f}},
          {"specular.B", {0.6f, 0.0f}},
          {"specular.G", {0.5f, 0.0f}},
          {"specular.R", {0.4f, 0.0f}}},
         3,
         {0.1f, 0.2f, 0.3f}},
    };
    for (const Case& c : cases)
    {
        const std::string file = m_dir.Write(c.name, ImageFiles::Exr(c.channels, 0, 0, 2, 1));
        int2 s{0, 0};
        ImageIo::ImageProps p;
        const float* values = load<float>(file, s, p);
        if (c.expectedChannels == 0)
        {
            EXPECT_EQ(values, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(values, nullptr) << c.name;
        EXPECT_EQ(p.channelCount, c.expectedChannels) << c.name;
        for (size_t k = 0; k < c.firstPixel.size(); ++k)
            EXPECT_FLOAT_EQ(values[k], c.firstPixel[k]) << c.name << " " << k;
    }
}

TEST_F(RegistryTest, RadianceAndIesReaders)
{
    const std::vector<float> rgb = {1.0f, 0.5f, 0.25f, 2.0f, 4.0f, 8.0f};
    const std::string hdr = m_dir.Write("sky.hdr", ImageFiles::Hdr(2, 1, 3, rgb));
    int2 size{0, 0};
    ImageIo::ImageProps props;
    const float* sky = load<float>(hdr, size, props);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(props.componentType, 1u);
    EXPECT_EQ(props.channelCount, 3);
    EXPECT_EQ(size.x, 2);
    // Radiance files keep 8-bit mantissas with one exponent per pixel, so the tolerance is
    // relative: 8.0 may be off by 0.125, 0.25 by about 0.004.
    for (size_t i = 0; i < rgb.size(); ++i)
        EXPECT_NEAR(sky[i], rgb[i], rgb[i] / 64) << i;

    // The counts 3 and 1 in the fourth line announce the rows after it: three vertical angles, one
    // horizontal angle and three intensities. A change to one needs the other.
    const char ies[] = "IESNA:LM-63-2002\r\n[TEST] profile\r\nTILT=NONE\r\n1 1000 2 3 1 1 2 0 0 0\r\n"
                       "1 1 100\r\n0 45 90\r\n0\r\n100 80 50\r\n";
    // The size less one leaves out the string's terminating zero.
    const std::string profile = m_dir.Write("lamp.IES", Bytes(ies, ies + sizeof ies - 1));
    size = int2{0, 0};
    const float* image = load<float>(profile, size, props);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(size.x, 256);
    EXPECT_EQ(size.y, 256);
    EXPECT_EQ(props.componentType, 1u);
    EXPECT_EQ(props.channelCount, 4);
    EXPECT_GT(image[0], 0.0f);

    // The stream form takes the requested size; others have none.
    std::istringstream stream(ies);
    // Here the size is an input, whereas load() fills it in and gives 256 x 256.
    int2 small{8, 4};
    TarnelNext::ImageIoIes reader;
    void* fromStream = reader.loadFromData(stream, small);
    ASSERT_NE(fromStream, nullptr);
    // This block did not come through the registry, so the reader that made it has to release it.
    reader.deallocate(fromStream);
    // A new stream, because the first one has already been read.
    std::istringstream again(ies);
    EXPECT_EQ(m_io.getEntry(0).reader->loadFromData(again, small), nullptr);

    // A broken profile is refused.
    const std::string broken = m_dir.Write("broken.ies", Bytes{'I', 'E', 'S'});
    EXPECT_EQ(load(broken, size, props), nullptr);
}
} // namespace nextimage
