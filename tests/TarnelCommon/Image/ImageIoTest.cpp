#include "../Base/TestSupport.h"

#include "Base/Allocator.h"
#include "Image/ImageIo.h"
#include "Image/ImageIoExr.h"
#include "Image/ImageIoHdrR.h"
#include "Image/ImageIoIes.h"
#include "Image/ImageIoStbi.h"
#include "Lut/CubeIoFunc.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <tinyexr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Tarnel::float4;
using Tarnel::ImageIo;
using Tarnel::ImageIoFuncBase;
using Tarnel::int2;

// Pixel arrays from the readers belong to the caller and go back to the
// default allocator.
struct PixelDeleter
{
    // unique_ptr does not call its deleter for null, so a failed load can be wrapped in Pixels
    // too.
    void operator()(float4* p) const { Tarnel::DefaultAllocator::getInstance().deallocate(p); }
};
using Pixels = std::unique_ptr<float4, PixelDeleter>;

// A reader/writer that reports who was asked: load and loadFromData return
// one pixel whose x is the object's tag, write returns a preset result.
class TaggedFunc : public ImageIoFuncBase
{
public:
    explicit TaggedFunc(float tag, bool writeResult = true) : m_tag(tag), m_writeResult(writeResult) {}

    float4* load(const char* fileName, int2& size) const override
    {
        m_lastName = fileName;
        size = int2{1, 1};
        return onePixel();
    }
    // The stream call is not told an extension, so there is no name to record here.
    float4* loadFromData(std::istream&, int2& size) const override
    {
        size = int2{1, 1};
        return onePixel();
    }
    bool write(const char* fileName, const float4*, const int2&) const override
    {
        m_lastName = fileName;
        ++m_writes;
        return m_writeResult;
    }

    // The interface methods are const, so the records they leave for the test have to be mutable.
    mutable std::string m_lastName;
    mutable int m_writes = 0;

private:
    float4* onePixel() const
    {
        // Must come from the default allocator, because PixelDeleter hands the pixel back to it.
        auto* p = static_cast<float4*>(Tarnel::DefaultAllocator::getInstance().allocate(sizeof(float4), "test", 0));
        *p = float4{m_tag, 0.0f, 0.0f, 0.0f};
        return p;
    }

    float m_tag;
    bool m_writeResult;
};

// Positions matter: tagAllEntries uses the index as the tag, and the entry numbers in the test
// tables refer to this order.
const char* const kBuiltInPatterns[] = {".png", ".jpg", ".gif", ".bmp", ".tga", ".exr", ".hdr", ".ies", ".cube"};

class ImageIoTest : public TarnelTest::LogFixture
{
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        openLog();
    }
    void TearDown() override
    {
        // The registry goes first, while the log fixture underneath is still set up.
        destroyRegistry();
        LogFixture::TearDown();
    }

    // Releases every owner the test may have left on the registry.
    static void destroyRegistry()
    {
        // Sixteen is more owners than a test here takes. Surplus calls do nothing, as
        // InitAndQuitCountOwners checks.
        for (int i = 0; i < 16; ++i)
            ImageIo::quit();
    }

    // Replaces every built-in entry by a tagged object whose tag is the
    // entry's position. The tests keep their own reference to each.
    std::vector<TaggedFunc*> tagAllEntries()
    {
        std::vector<TaggedFunc*> funcs;
        for (int i = 0; i < 9; ++i)
        {
            // registerFunc takes a reference of its own; the one from new stays with the test and
            // is released through m_owned.
            auto* f = new TaggedFunc(static_cast<float>(i));
            ImageIo::getInstance()->registerFunc(kBuiltInPatterns[i], f);
            funcs.push_back(f);
            m_owned.push_back(f);
        }
        return funcs;
    }

    std::string file(const std::string& name) const { return m_dir.file(name); }

    ~ImageIoTest() override
    {
        for (TaggedFunc* f : m_owned)
            f->removeReference();
    }

    std::vector<TaggedFunc*> m_owned;
};

TEST_F(ImageIoTest, BuiltInEntriesInRegistrationOrder)
{
    ImageIo* io = ImageIo::getInstance();
    ASSERT_EQ(io->getEntryCount(), 9u);
    for (uint64_t i = 0; i < 9; ++i)
        EXPECT_STREQ(io->getEntry(i).pattern, kBuiltInPatterns[i]);
    // One 8-bit object serves the first five entries and is owned by them only.
    ImageIoFuncBase* stbi = io->getEntry(0).func;
    EXPECT_NE(dynamic_cast<Tarnel::ImageIoStbi*>(stbi), nullptr);
    for (uint64_t i = 1; i < 5; ++i)
        EXPECT_EQ(io->getEntry(i).func, stbi);
    // The count leaves out the first owner: five entries share the object and it reads 4. An
    // object with a single owner reads 0, as the last four entries show below.
    EXPECT_EQ(stbi->getRefCount(), 4);
    EXPECT_NE(dynamic_cast<Tarnel::ImageIoExr*>(io->getEntry(5).func), nullptr);
    EXPECT_NE(dynamic_cast<Tarnel::ImageIoHdrR*>(io->getEntry(6).func), nullptr);
    EXPECT_NE(dynamic_cast<Tarnel::ImageIoIes*>(io->getEntry(7).func), nullptr);
    EXPECT_NE(dynamic_cast<Tarnel::CubeIoFunc*>(io->getEntry(8).func), nullptr);
    for (uint64_t i = 5; i < 9; ++i)
        EXPECT_EQ(io->getEntry(i).func->getRefCount(), 0);
}

TEST_F(ImageIoTest, NamesSelectEntries)
{
    const auto funcs = tagAllEntries();
    ImageIo* io = ImageIo::getInstance();
    const struct
    {
        const char* name;
        int loadEntry;  // -1: none
        int writeEntry; // -1: none
    } cases[] = {
        {"a.png", 0, 0},
        {"Photo.PNG", 0, -1},          // load folds case, write does not
        {"/maps.png/a.exr", 0, 0},     // a pattern anywhere in the path, first entry wins
        {"shot.jpg", 1, 1},
        {"anim.gif", 2, 2},
        {"x.Bmp", 3, -1},
        {"dir/t.tga", 4, 4},
        {"dir/Beauty.EXR", 5, -1},
        {"sky.hdr", 6, 6},
        {"lamp.ies", 7, 7},
        {"grade.cube", 8, 8},
        {"a.jpeg", -1, -1},
        {"a.tif", -1, -1},
        {"noextension", -1, -1},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        // The records are cleared for each name, since the write counts are summed below.
        for (TaggedFunc* f : funcs)
        {
            f->m_lastName.clear();
            f->m_writes = 0;
        }
        int2 size{0, 0};
        const Pixels loaded(io->load(tc.name, size));
        if (tc.loadEntry < 0)
            EXPECT_EQ(loaded, nullptr);
        else
        {
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded.get()->x, static_cast<float>(tc.loadEntry));
            // Case is folded for the comparison alone: "Photo.PNG" must reach the reader as it was
            // given.
            EXPECT_EQ(funcs[static_cast<size_t>(tc.loadEntry)]->m_lastName, tc.name); // the name unchanged
        }

        const float4 pixel{0.5f, 0.5f, 0.5f, 1.0f};
        io->write(tc.name, &pixel, int2{1, 1});
        int writes = 0;
        for (size_t i = 0; i < funcs.size(); ++i)
        {
            // The sum over all objects proves that no second entry was written to as well.
            writes += funcs[i]->m_writes;
            if (static_cast<int>(i) == tc.writeEntry)
            {
                EXPECT_EQ(funcs[i]->m_writes, 1);
            }
        }
        EXPECT_EQ(writes, tc.writeEntry < 0 ? 0 : 1);
        // The log grows from case to case, but the message holds the full name and the names
        // differ, so an earlier case cannot satisfy this search.
        const std::string unsupported = std::string("Unsupported file format (") + tc.name + ")\n";
        EXPECT_EQ(logText().find(unsupported) != std::string::npos, tc.writeEntry < 0);
    }
}

TEST_F(ImageIoTest, StreamsSelectEntriesByExactExtension)
{
    tagAllEntries();
    ImageIo* io = ImageIo::getInstance();
    // Unlike file names, the extension must match a pattern as a whole. ".PNG" fails on case,
    // "png" lacks the dot, and ".cub" and ".cubes" are one letter short and one too long.
    const struct
    {
        const char* extension;
        int entry;
    } cases[] = {{".png", 0}, {".ies", 7}, {".cube", 8}, {".PNG", -1}, {"png", -1}, {".cub", -1}, {".cubes", -1}, {"", -1}};
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.extension);
        std::istringstream in("data");
        int2 size{0, 0};
        const Pixels p(io->loadFromData(in, tc.extension, size));
        if (tc.entry < 0)
            EXPECT_EQ(p, nullptr);
        else
        {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p.get()->x, static_cast<float>(tc.entry));
        }
    }
}

TEST_F(ImageIoTest, LogLines)
{
    ImageIo* io = ImageIo::getInstance();
    // Returns false from write, so the registry must not claim the file was written.
    auto* failing = new TaggedFunc(1.0f, false);
    auto* working = new TaggedFunc(2.0f, true);
    m_owned = {failing, working};
    io->registerFunc(".bad", failing);
    io->registerFunc(".good", working);

    int2 size{0, 0};
    // The temporary Pixels frees the result at the end of the statement; this test looks at the
    // log alone.
    Pixels(io->load("one.good", size));
    std::istringstream in("x");
    Pixels(io->loadFromData(in, ".good", size));
    const float4 pixel{};
    io->write("out.good", &pixel, int2{1, 1});
    io->write("out.bad", &pixel, int2{1, 1});
    io->write("out.xyz", &pixel, int2{1, 1});
    // Loading an unknown format returns null and logs nothing, while writing one logs an error.
    // The exact comparison below would show an extra line.
    EXPECT_EQ(io->load(file("missing.tif").c_str(), size), nullptr);

    EXPECT_EQ(logText(), "   Io:\tTexture Loaded (one.good)\n"
                         "   Io:\tTexture Loaded from data.\n"
                         "   Io:\tTexture Written (out.good)\n"
                         "Error:\tUnsupported file format (out.xyz)\n");
}

TEST_F(ImageIoTest, RegistrationReplacesInPlaceOrAppends)
{
    ImageIo* io = ImageIo::getInstance();
    // Stays valid after entry 0 is replaced, because the other four 8-bit entries still hold the
    // object.
    ImageIoFuncBase* stbi = io->getEntry(0).func;
    auto* replacement = new TaggedFunc(7.0f);
    m_owned = {replacement};

    // The pattern is compared by content, not by address.
    const std::string pngPattern = ".png";
    io->registerFunc(pngPattern.c_str(), replacement);
    ASSERT_EQ(io->getEntryCount(), 9u);
    EXPECT_EQ(io->getEntry(0).func, replacement);
    EXPECT_STREQ(io->getEntry(0).pattern, ".png");
    EXPECT_EQ(replacement->getRefCount(), 1);
    // The old object lost one reference and lives on in the other entries.
    EXPECT_EQ(stbi->getRefCount(), 3);
    EXPECT_EQ(io->getEntry(1).func, stbi);

    // Static because the entry keeps this very pointer and outlives the test body: the registry is
    // destroyed later, in TearDown.
    static const char kPattern[] = ".raw";
    io->registerFunc(kPattern, replacement);
    ASSERT_EQ(io->getEntryCount(), 10u);
    EXPECT_EQ(io->getEntry(9).pattern, kPattern); // kept, not copied
    EXPECT_EQ(io->getEntry(9).func, replacement);
    // One object in two entries is referenced once for each of them.
    EXPECT_EQ(replacement->getRefCount(), 2);

    // A null pattern or a null object is ignored, so the count stays at 10.
    io->registerFunc(nullptr, replacement);
    io->registerFunc(".x", nullptr);
    EXPECT_EQ(io->getEntryCount(), 10u);
}

TEST_F(ImageIoTest, InitAndQuitCountOwners)
{
    // Shows from outside whether the registry lives: its count is 1 while the registry holds it
    // and 0 once the registry has been destroyed.
    auto* probe = new TaggedFunc(0.0f);
    m_owned = {probe};

    EXPECT_EQ(ImageIo::init(), 0); // creates
    ImageIo::getInstance()->registerFunc(".probe", probe);
    EXPECT_EQ(probe->getRefCount(), 1);
    EXPECT_EQ(ImageIo::init(), 0); // a second owner
    ImageIo::quit();
    EXPECT_EQ(probe->getRefCount(), 1); // still alive
    EXPECT_EQ(ImageIo::getInstance()->getEntryCount(), 10u);
    ImageIo::quit(); // the last owner
    EXPECT_EQ(probe->getRefCount(), 0);
    // The registry is already gone, and a surplus quit must not take the test's own reference to
    // the probe.
    ImageIo::quit(); // nothing left to release

    // A fresh registry has the built-in entries only; getInstance takes no
    // reference, so one quit destroys it.
    EXPECT_EQ(ImageIo::getInstance()->getEntryCount(), 9u);
    ImageIo::getInstance()->registerFunc(".probe", probe);
    EXPECT_EQ(probe->getRefCount(), 1);
    ImageIo::quit();
    EXPECT_EQ(probe->getRefCount(), 0);
}

TEST(ImageIoConvert, RoundsTowardZeroAndClamps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Three bytes come out per pixel and the fourth channel is dropped, so four pixels give twelve
    // bytes. Values are clamped to 0 .. 1, scaled by 255 and truncated: 0.999 gives 254.7 and so
    // 254, 0.5 gives 127, 0.25 gives 63. NaN becomes 0, and the infinities go to the end they
    // point to.
    const float4 pixels[] = {
        {-0.5f, 0.999f, 7.0f, 0.3f},
        {0.0f, 1.0f, 0.5f, -9.0f},
        {nan, inf, -inf, nan},
        {0.25f, 0.002f, 0.9999f, 0.0f},
    };
    Tarnel::Array<unsigned char> out;
    ASSERT_TRUE(ImageIoFuncBase::convert(pixels, int2{2, 2}, out));
    const std::vector<unsigned char> expected = {0, 254, 255, 0, 255, 127, 0, 255, 0, 63, 0, 254};
    ASSERT_EQ(out.getSize(), expected.size());
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end()), expected);

    // An empty image is a success and must also clear the twelve bytes left from the call before.
    // A negative side is refused instead.
    EXPECT_TRUE(ImageIoFuncBase::convert(pixels, int2{0, 5}, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(ImageIoFuncBase::convert(pixels, int2{-1, 2}, out));
    EXPECT_FALSE(ImageIoFuncBase::convert(nullptr, int2{1, 1}, out));
}

// Files for the 8-bit reader, written with stb: one 2 x 1 image per channel count.
TEST_F(ImageIoTest, EightBitChannelRules)
{
    const unsigned char bytes[] = {10, 20, 30, 40, 50, 60, 70, 80};
    ImageIo* io = ImageIo::getInstance();
    for (int channels = 1; channels <= 4; ++channels)
    {
        SCOPED_TRACE(channels);
        const std::string path = file("c" + std::to_string(channels) + ".png");
        // The last argument is the row stride in bytes; an image with n channels uses the first 2
        // * n bytes of the array.
        ASSERT_NE(stbi_write_png(path.c_str(), 2, 1, channels, bytes, 2 * channels), 0);
        int2 size{0, 0};
        const Pixels p(io->load(path.c_str(), size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(size.x, 2);
        EXPECT_EQ(size.y, 1);
        for (int px = 0; px < 2; ++px)
            for (int c = 0; c < 4; ++c)
            {
                // Channels are copied in file order and those the file lacks become 0, alpha
                // included. With two channels, pixel 1 reads 50 no earlier than channel 2 of a
                // wider file: here it is 30 / 255, 40 / 255, 0, 0.
                const float expected = c < channels ? bytes[px * channels + c] / 255.0f : 0.0f;
                EXPECT_FLOAT_EQ(p.get()[px][c], expected) << "pixel " << px << " channel " << c;
            }
    }
    // A missing or undecodable file.
    int2 size{0, 0};
    EXPECT_EQ(io->load(file("missing.png").c_str(), size), nullptr);
    // The file exists but cannot be decoded, and is reported with the same message as a missing
    // one.
    TarnelTest::writeFile(file("junk.png"), "not an image");
    EXPECT_EQ(io->load(file("junk.png").c_str(), size), nullptr);
    const std::string log = logText();
    EXPECT_NE(log.find("Error:\tTexture Not Found (" + file("missing.png") + ")\n"), std::string::npos);
    EXPECT_NE(log.find("Error:\tTexture Not Found (" + file("junk.png") + ")\n"), std::string::npos);
}

TEST_F(ImageIoTest, EightBitWritersByName)
{
    const float4 pixels[] = {{1.0f, 0.0f, 0.2f, 0.0f}, {0.0f, 1.0f, 0.4f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f},
                             {0.1f, 0.9f, 0.999f, 1.0f}};
    // The writers are expected to store what convert produces, so its result is the reference for
    // the decoded files.
    Tarnel::Array<unsigned char> expected;
    ASSERT_TRUE(ImageIoFuncBase::convert(pixels, int2{2, 2}, expected));
    ImageIo* io = ImageIo::getInstance();
    for (const char* name : {"a.png", "a.bmp", "a.tga", "a.jpg"})
    {
        SCOPED_TRACE(name);
        const std::string path = file(name);
        io->write(path.c_str(), pixels, int2{2, 2});
        EXPECT_NE(logText().find("Texture Written (" + path + ")"), std::string::npos);
        int w = 0, h = 0, n = 0;
        unsigned char* decoded = stbi_load(path.c_str(), &w, &h, &n, 3);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 2);
        // JPEG is lossy and gets some slack; the other three formats must give back the exact
        // bytes.
        const int tolerance = std::strstr(name, ".jpg") ? 3 : 0;
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(decoded[i], expected[static_cast<uint64_t>(i)], tolerance) << i;
        stbi_image_free(decoded);
    }

    // Failures are reported by the writer and not logged as written.
    const Tarnel::ImageIoStbi stbi;
    const std::string gif = file("a.gif");
    EXPECT_FALSE(stbi.write(gif.c_str(), pixels, int2{2, 2}));
    EXPECT_FALSE(std::filesystem::exists(gif));
    for (const char* name : {"a.png", "a.bmp", "a.tga", "a.jpg"})
    {
        // The directory "missing" is not created, so the file cannot be opened.
        const std::string unwritable = file(std::string("missing/") + name);
        EXPECT_FALSE(stbi.write(unwritable.c_str(), pixels, int2{2, 2})) << name;
        io->write(unwritable.c_str(), pixels, int2{2, 2});
        EXPECT_EQ(logText().find("Texture Written (" + unwritable + ")"), std::string::npos);
    }
    // A device that takes no bytes: every write fails.
    if (std::filesystem::exists("/dev/full"))
        for (const char* name : {"full.png", "full.bmp", "full.tga", "full.jpg"})
        {
            // The link gives the device a name with the extension that selects the format.
            std::filesystem::create_symlink("/dev/full", file(name));
            EXPECT_FALSE(stbi.write(file(name).c_str(), pixels, int2{2, 2})) << name;
        }
    EXPECT_FALSE(stbi.write(file("empty.png").c_str(), pixels, int2{0, 2}));
    EXPECT_FALSE(stbi.write(file("null.png").c_str(), nullptr, int2{2, 2}));
}

TEST_F(ImageIoTest, OpenExrRoundTrip)
{
    // Values that half floats hold exactly.
    const float4 pixels[] = {{0.5f, 2.25f, -1.0f, 1.0f}, {1000.0f, 0.0f, 0.125f, 0.75f}, {3.0f, 4.0f, 5.0f, 0.0f}};
    ImageIo* io = ImageIo::getInstance();
    const std::string path = file("beauty.exr");
    io->write(path.c_str(), pixels, int2{3, 1});
    int2 size{0, 0};
    const Pixels p(io->load(path.c_str(), size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size.x, 3);
    EXPECT_EQ(size.y, 1);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(p.get()[i][c], pixels[i][c]) << i << " " << c;
    const std::string log = logText();
    EXPECT_NE(log.find("   Io:\tTexture Written (" + path + ")\n"), std::string::npos);
    EXPECT_NE(log.find("   Io:\tTexture Loaded (" + path + ")\n"), std::string::npos);

    // Reading and writing failures: missing, truncated and foreign files.
    const std::string missing = file("missing/beauty.exr");
    EXPECT_EQ(io->load(missing.c_str(), size), nullptr);
    // A compressed image, cut short at several places.
    std::vector<float4> large(40 * 20);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = float4{static_cast<float>(i % 40), static_cast<float>(i / 40), 0.5f, 1.0f};
    const std::string largePath = file("large.exr");
    io->write(largePath.c_str(), large.data(), int2{40, 20});
    const Pixels largeBack(io->load(largePath.c_str(), size));
    ASSERT_NE(largeBack, nullptr);
    EXPECT_EQ(size.x, 40);
    EXPECT_EQ(size.y, 20);
    EXPECT_EQ(largeBack.get()[799].x, 39.0f);
    EXPECT_EQ(largeBack.get()[799].y, 19.0f);
    const std::string whole = TarnelTest::readFile(largePath);
    // The cuts leave an empty file, the first 8 bytes, half the file, and a file that lacks just
    // its last byte. None may yield a partly filled image.
    for (const size_t keep : {size_t{0}, size_t{8}, whole.size() / 2, whole.size() - 1})
    {
        const std::string cut = file("cut" + std::to_string(keep) + ".exr");
        TarnelTest::writeFile(cut, whole.substr(0, keep));
        EXPECT_EQ(io->load(cut.c_str(), size), nullptr) << keep;
    }
    const Tarnel::ImageIoExr exr;
    EXPECT_FALSE(exr.write(missing.c_str(), pixels, int2{3, 1}));
    if (std::filesystem::exists("/dev/full"))
    {
        std::filesystem::create_symlink("/dev/full", file("full.exr"));
        EXPECT_FALSE(exr.write(file("full.exr").c_str(), pixels, int2{3, 1}));
    }
    // This reader has no stream support and returns null whatever the stream holds.
    std::istringstream in("x");
    EXPECT_EQ(exr.loadFromData(in, size), nullptr);
    EXPECT_NE(logText().find("Error:\tTexture Not Found (" + missing + ")\n"), std::string::npos);
}

// Writes a PIZ-compressed RGB image through the decoder's own writer.
void writePizExr(const std::string& path, int width, int height)
{
    // Plane c holds quarter steps from 0 to 4, which floats store exactly, so the values can be
    // compared with EXPECT_EQ.
    std::vector<float> planes[3];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < width * height; ++i)
            planes[c].push_back(static_cast<float>((i * (c + 3)) % 17) * 0.25f);
    // OpenEXR keeps channels sorted by name, so the planes are passed in reverse, matching the
    // names set below.
    float* channels[3] = {planes[2].data(), planes[1].data(), planes[0].data()}; // B, G, R
    EXRImage image;
    InitEXRImage(&image);
    image.num_channels = 3;
    image.images = reinterpret_cast<unsigned char**>(channels);
    image.width = width;
    image.height = height;
    EXRHeader header;
    InitEXRHeader(&header);
    header.num_channels = 3;
    EXRChannelInfo infos[3] = {};
    int types[3] = {TINYEXR_PIXELTYPE_FLOAT, TINYEXR_PIXELTYPE_FLOAT, TINYEXR_PIXELTYPE_FLOAT};
    // The array starts zeroed, so setting one character leaves a terminated name.
    for (int c = 0; c < 3; ++c)
        infos[c].name[0] = "BGR"[c];
    header.channels = infos;
    header.pixel_types = types;
    header.requested_pixel_types = types;
    header.compression_type = TINYEXR_COMPRESSIONTYPE_PIZ;
    // A failed ASSERT leaves this helper alone, not the calling test; the caller then stops at its
    // own check of the loaded image.
    ASSERT_EQ(SaveEXRImageToFile(&image, &header, path.c_str(), nullptr), TINYEXR_SUCCESS);
}

TEST_F(ImageIoTest, OpenExrPizChunksStayInsideTheFile)
{
    ImageIo* io = ImageIo::getInstance();
    int2 size{0, 0};
    const std::string path = file("piz.exr");
    writePizExr(path, 40, 20);
    const Pixels p(io->load(path.c_str(), size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size.x, 40);
    EXPECT_EQ(size.y, 20);
    EXPECT_EQ(p.get()[799].x, static_cast<float>((799 * 3) % 17) * 0.25f);
    EXPECT_EQ(p.get()[799].z, static_cast<float>((799 * 5) % 17) * 0.25f);

    // The image is one chunk, right after its one-entry offset table. Replace
    // it with a 4-byte chunk at the end of the file whose bitmap range claims
    // the full 8 KiB: the reader must not look past the file for it.
    const std::string whole = TarnelTest::readFile(path);
    // Finds the offset table without parsing the header: its single entry is the 8-byte number
    // that points just past itself. The search moves byte by byte because the header length is not
    // a multiple of 8 in general, and memcpy copes with the unaligned position. Zero stands for
    // not found.
    size_t table = 0;
    for (size_t at = 0; at + 8 <= whole.size(); ++at)
    {
        uint64_t offset = 0;
        std::memcpy(&offset, whole.data() + at, 8);
        if (offset == at + 8)
        {
            table = at;
            break;
        }
    }
    ASSERT_NE(table, 0u);
    // Keeps the header and the table entry, which still points to the right place because the new
    // chunk starts where the old one did.
    std::string hostile = whole.substr(0, table + 8);
    // The first scan line of the chunk, then the size of its data in bytes.
    const int32_t chunk[2] = {0, 4};
    hostile.append(reinterpret_cast<const char*>(chunk), sizeof chunk);
    // The length is passed because the text contains zero bytes, where a C string would end. The
    // pairs are low byte first, so ff 1f is 0x1FFF = 8191.
    hostile.append("\x00\x00\xff\x1f", 4); // bitmap bytes 0 .. 8191
    const std::string hostilePath = file("piz-hostile.exr");
    TarnelTest::writeFile(hostilePath, hostile);
    EXPECT_EQ(io->load(hostilePath.c_str(), size), nullptr);
}

TEST_F(ImageIoTest, OpenExrChannelLayouts)
{
    // One channel is spread to all four; RGB without alpha gets alpha 1.
    const float grey[] = {0.25f, 4.0f};
    const float rgb[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    // The 0 before the file name asks for 32-bit floats instead of halves.
    ASSERT_EQ(SaveEXR(grey, 2, 1, 1, 0, file("grey.exr").c_str(), nullptr), TINYEXR_SUCCESS);
    ASSERT_EQ(SaveEXR(rgb, 2, 1, 3, 0, file("rgb.exr").c_str(), nullptr), TINYEXR_SUCCESS);
    ImageIo* io = ImageIo::getInstance();
    int2 size{0, 0};
    const Pixels g(io->load(file("grey.exr").c_str(), size));
    ASSERT_NE(g, nullptr);
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(g.get()[0][c], 0.25f);
        EXPECT_EQ(g.get()[1][c], 4.0f);
    }
    const Pixels p(io->load(file("rgb.exr").c_str(), size));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(p.get()[i][c], rgb[3 * i + c]);
        EXPECT_EQ(p.get()[i].w, 1.0f);
    }
}

TEST_F(ImageIoTest, RadianceReader)
{
    // Radiance pixels share one exponent among three 8-bit mantissas. Powers of two this close
    // together fit without loss: 1, 0.5 and 0.25 become mantissas 128, 64 and 32.
    const float rgb[] = {1.0f, 0.5f, 0.25f, 8.0f, 16.0f, 32.0f};
    const std::string path = file("sky.hdr");
    ASSERT_NE(stbi_write_hdr(path.c_str(), 2, 1, 3, rgb), 0);
    ImageIo* io = ImageIo::getInstance();
    int2 size{0, 0};
    const Pixels p(io->load(path.c_str(), size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size.x, 2);
    EXPECT_EQ(size.y, 1);
    for (int i = 0; i < 2; ++i)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(p.get()[i][c], rgb[3 * i + c]);
        // The missing alpha is filled with 0 here, whereas the OpenEXR reader fills it with 1.
        EXPECT_EQ(p.get()[i].w, 0.0f);
    }

    // A one-channel file under this name is not read past its data.
    const unsigned char grey[] = {255, 0};
    const std::string greyPath = file("grey.hdr");
    // stb recognises a format by its content, so this PNG is decoded despite the name, and
    // delivers fewer channels than a Radiance file has.
    ASSERT_NE(stbi_write_png(greyPath.c_str(), 2, 1, 1, grey, 2), 0);
    const Pixels g(io->load(greyPath.c_str(), size));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g.get()[0].x, g.get()[0].z);
    EXPECT_EQ(g.get()[1].x, 0.0f);

    // Failures are silent; there is no writer.
    const std::string before = logText();
    EXPECT_EQ(io->load(file("missing.hdr").c_str(), size), nullptr);
    EXPECT_EQ(logText(), before);
    EXPECT_FALSE(Tarnel::ImageIoHdrR().write(file("out.hdr").c_str(), p.get(), int2{2, 1}));
    EXPECT_FALSE(std::filesystem::exists(file("out.hdr")));
}

// Three vertical angles, 0, 45 and 90 degrees, at one horizontal angle. The multiplier 2 turns the
// listed 100, 80 and 50 into 200, 160 and 100.
const char kIesText[] = "IESNA:LM-63-2002\r\n"
                        "[TEST] profile\r\n"
                        "TILT=NONE\r\n"
                        "1 1000 2 3 1 1 2 0 0 0\r\n"
                        "1 1 100\r\n"
                        "0 45 90\r\n"
                        "0\r\n"
                        "100 80 50\r\n";

TEST_F(ImageIoTest, IesProfilesAtTheRequestedSize)
{
    ImageIo* io = ImageIo::getInstance();
    const std::string path = file("lamp.ies");
    TarnelTest::writeFile(path, kIesText);

    // For this format the size is an input: a profile has no pixels of its own and is sampled at
    // the resolution asked for.
    int2 size{6, 4};
    const Pixels fromFile(io->load(path.c_str(), size));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(size.x, 6); // the size is not changed
    EXPECT_EQ(size.y, 4);
    std::istringstream in(kIesText);
    const Pixels fromData(io->loadFromData(in, ".ies", size));
    ASSERT_NE(fromData, nullptr);
    for (int i = 0; i < 24; ++i)
    {
        const float4 a = fromFile.get()[i];
        EXPECT_EQ(a.x, a.y);
        EXPECT_EQ(a.x, a.z);
        EXPECT_EQ(a.w, 1.0f);
        EXPECT_EQ(a.x, fromData.get()[i].x);
    }
    EXPECT_GT(fromFile.get()[0].x, 100.0f);      // top row: near 0 degrees, times the multiplier 2
    EXPECT_EQ(fromFile.get()[6 * 3].x, 0.0f);    // bottom row: beyond the measured 90 degrees

    // Sizes below 1 give null without reading; rejected profiles give null
    // without a log line.
    for (const int2 bad : {int2{0, 4}, int2{4, 0}, int2{-1, -1}})
    {
        // load takes the size by reference, so the loop's constant needs a copy that can be
        // changed.
        int2 s = bad;
        EXPECT_EQ(io->load(path.c_str(), s), nullptr);
        // A new stream each round, so that null cannot come from one that was already read to its
        // end.
        std::istringstream again(kIesText);
        EXPECT_EQ(io->loadFromData(again, ".ies", s), nullptr);
    }
    const std::string before = logText();
    TarnelTest::writeFile(file("tilt.ies"), "IESNA:LM-63-2002\nTILT=INCLUDE\n1 2 3\n");
    // A valid size again, so the null results below are due to the files and the stream.
    size = int2{4, 4};
    EXPECT_EQ(io->load(file("tilt.ies").c_str(), size), nullptr);
    EXPECT_EQ(io->load(file("missing.ies").c_str(), size), nullptr);
    std::istringstream junk("nothing here");
    EXPECT_EQ(io->loadFromData(junk, ".ies", size), nullptr);
    EXPECT_EQ(logText(), before);

    // No writer: nothing is written and nothing claimed.
    io->write(file("out.ies").c_str(), fromFile.get(), size);
    EXPECT_FALSE(std::filesystem::exists(file("out.ies")));
    EXPECT_EQ(logText().find("Texture Written"), std::string::npos);
}

TEST_F(ImageIoTest, CubeTablesThroughTheRegistry)
{
    // Red varies fastest, so an entry sits at r + 2g + 4b. Entry 5 is (1, 0, 1) and entry 7 is (1,
    // 1, 1); swapping red and blue would leave both the same, but a swap with green shows in entry
    // 5.
    std::istringstream in("# identity\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    int2 size{0, 0};
    const Pixels p(ImageIo::getInstance()->loadFromData(in, ".cube", size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size.x, 2);
    EXPECT_EQ(p.get()[7].x, 1.0f);
    EXPECT_EQ(p.get()[5].y, 0.0f);
    EXPECT_EQ(p.get()[5].z, 1.0f);
}

} // namespace
