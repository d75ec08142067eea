// Saving frame buffers through the interface: the engine's pixels written by
// extension and read back with stb_image and the OpenEXR library, the
// multi-layer OpenEXR file, and every failure with its status and text.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <Imath/half.h>

#include "OutputsTestSupport.h"

#include "../StbImageReader.h"

namespace {

constexpr const char* kSource = "Kzr/Kaltor/framebuffer";
constexpr const char* kUnsupported = "can't export in this format";
// A file that cannot be opened and one that cannot be written to give the same text, so the tests
// below expect it for both.
constexpr const char* kIoError = "TarnelFrameBuffer: Can't perform I/O";
constexpr const char* kMismatch = "All layers must have the same format/size.";

using FrameBufferSave = OutputsTest;

// Pixels are packed as three bytes each, row after row without padding. When decoding fails, the
// size stays 0 x 0 and rgb stays empty.
struct Rgb8
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Reads any image kind stb_image knows into the same RGB layout, so one set of expected bytes
// serves PNG, BMP, TGA and JPEG. A file that cannot be read is recorded as a test failure and
// gives an empty image. The test carries on, so callers that index the bytes must check the size
// first.
Rgb8 Decode(const std::string& path)
{
    Rgb8 image;
    int channels = 0;
    // The final 3 makes stb_image convert to RGB. The channels variable receives the file's own
    // count, which is not used.
    unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
    if (!data) {
        ADD_FAILURE() << "stb_image cannot read " << path << ": " << stbi_failure_reason();
        return image;
    }
    // The bytes are copied before stb_image's buffer is freed. The cast makes the whole product
    // size_t instead of int.
    image.rgb.assign(data, data + size_t(image.width) * image.height * 3);
    stbi_image_free(data);
    return image;
}

// The RGBA half channels of a single-part OpenEXR file, as floats.
std::vector<float> ReadExrRgba(const std::string& path, int& width, int& height)
{
    Imf::InputFile file(path.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    // The corners of an OpenEXR data window are inclusive, hence the + 1: a window from 0 to 1 is
    // 2 pixels wide.
    width = window.max.x - window.min.x + 1;
    height = window.max.y - window.min.y + 1;
    const size_t count = size_t(width) * height;
    std::vector<Imath::half> planes[4];
    Imf::FrameBuffer frameBuffer;
    const char* names[4] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c) {
        // Each plane gets its full size before its address goes into a slice, because a later
        // resize could move the storage.
        planes[c].resize(count);
        EXPECT_EQ(file.header().channels().findChannel(names[c])->type, Imf::HALF);
        // The strides are one half per pixel and one row per line. OpenEXR takes the base address
        // as that of pixel (0, 0), which fits a window starting at the origin.
        frameBuffer.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(planes[c].data()),
                                                sizeof(Imath::half), sizeof(Imath::half) * width));
    }
    file.setFrameBuffer(frameBuffer);
    // The slices must be set before this call, which fills the planes. Both line numbers are
    // inclusive.
    file.readPixels(window.min.y, window.max.y);
    std::vector<float> rgba(count * 4);
    // Puts the four planes back into pixel order: green of pixel 1 goes to index 1 * 4 + 1 = 5.
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            rgba[i * 4 + c] = planes[c][i];
    return rgba;
}

// The first word of a text file: what a refused save must leave in place.
std::string FirstWordOf(const std::string& path)
{
    // A file that cannot be opened gives an empty word, so a comparison with the old content also
    // fails when the file has vanished.
    std::ifstream file(path);
    std::string word;
    file >> word;
    return word;
}

TEST_F(FrameBufferSave, PngHoldsColourDividedByAlphaWithoutGamma)
{
    kzr_framebuffer_t fb = NewFrameBuffer(2, 1);
    SetEnginePixels({2.0f, 1.0f, 0.5f, 2.0f, /**/ 0.5f, 0.5f, 0.5f, 1.0f});
    const std::string path = PathOf("out.PNG"); // the extension is matched in any case
    const size_t mark = Mark();
    ASSERT_EQ(kzrFrameBufferSaveToFile(fb, path.c_str()), KZR_SUCCESS) << FullLastError();
    // One save takes one read of the pixels from the engine.
    EXPECT_EQ(LogSince(mark, "A1 FrameBufferGetData"),
              std::vector<std::string>{"A1 FrameBufferGetData fb=" + UniqueId(fb)});

    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, 8);
    // stb_image goes by the content and would read another kind under this name, so the PNG
    // signature is compared separately.
    EXPECT_EQ(std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8), 0);
    const Rgb8 image = Decode(path);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    // The first pixel is divided by its alpha of 2, giving 1, 0.5 and 0.25. Times 255 that is 255,
    // 127.5 and 63.75, and the fractions are cut off, not rounded. A gamma curve would lift the
    // 0.5 well above 127.
    EXPECT_EQ(image.rgb, (std::vector<unsigned char>{255, 127, 63, 127, 127, 127}));

    // Black with zero alpha, and values beyond range on both sides.
    SetEnginePixels({0.0f, 0.0f, 0.0f, 0.0f, /**/ -1.0f, INFINITY, NAN, 1.0f});
    ASSERT_EQ(kzrFrameBufferSaveToFile(fb, path.c_str()), KZR_SUCCESS);
    // Zero divided by zero alpha must come out as 0. In the second pixel -1 is clamped to 0,
    // infinity to 255, and NaN becomes 0. The save also replaces the file written above.
    EXPECT_EQ(Decode(path).rgb, (std::vector<unsigned char>{0, 0, 0, 0, 255, 0}));
}

TEST_F(FrameBufferSave, EveryEightBitKindAndOpenExrAreWritten)
{
    kzr_framebuffer_t fb = NewFrameBuffer(2, 1);
    // Both pixels come to 1, 0.5 and 0.25 once divided by their alphas, 2 and 0.5. The picture is
    // therefore one flat colour, which keeps the JPEG error small.
    SetEnginePixels({2.0f, 1.0f, 0.5f, 2.0f, /**/ 0.5f, 0.25f, 0.125f, 0.5f});
    // The mixed-case name shows again that case does not matter, and both spellings of the JPEG
    // extension are accepted.
    for (const char* name : {"out.bmp", "out.tga", "out.Jpg", "out.jpeg"}) {
        const std::string path = PathOf(name);
        ASSERT_EQ(kzrFrameBufferSaveToFile(fb, path.c_str()), KZR_SUCCESS) << name;
        const Rgb8 image = Decode(path);
        // Stops the test when decoding failed, because the loop below reads six bytes.
        ASSERT_EQ(image.rgb.size(), 6u) << name;
        const std::vector<int> expected = {255, 127, 63, 255, 127, 63};
        // JPEG is lossy even at quality 100: allow a small error there.
        const int tolerance = std::strchr(name, 'j') || std::strchr(name, 'J') ? 8 : 0;
        // The tolerance is found by looking for a j in the name. The BMP and TGA names have none,
        // so their bytes must match exactly.
        for (size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(image.rgb[i], expected[i], tolerance) << name << " byte " << i;
    }

    // OpenEXR keeps the values as delivered, alpha included, as half floats.
    const std::string exr = PathOf("out.exr");
    ASSERT_EQ(kzrFrameBufferSaveToFile(fb, exr.c_str()), KZR_SUCCESS);
    int width = 0;
    int height = 0;
    // These values are sums of a few powers of two, which a half holds exactly, so they can be
    // compared without a tolerance. The 2.0 is neither clamped nor divided by alpha.
    EXPECT_EQ(ReadExrRgba(exr, width, height),
              (std::vector<float>{2.0f, 1.0f, 0.5f, 2.0f, 0.5f, 0.25f, 0.125f, 0.5f}));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
}

TEST_F(FrameBufferSave, UnsupportedExtensionFailsAfterTheEngineWasAsked)
{
    kzr_framebuffer_t fb = NewFrameBuffer(2, 1);
    // A folder with a dot in its name: "dir.png/out" has no extension, since only the last part of
    // the path counts.
    std::filesystem::create_directories(PathOf("dir.png"));
    // The names cover an unknown extension, an empty one, none at all, one that belongs to the
    // folder, and a known one followed by another, where only the last counts.
    for (const std::string& name : {std::string("out.tiff"), std::string("out."), std::string("out"),
                                    std::string("dir.png/out"), std::string("out.png.gz")}) {
        const std::string path = PathOf(name);
        const size_t mark = Mark();
        EXPECT_EQ(kzrFrameBufferSaveToFile(fb, path.c_str()), KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT) << name;
        EXPECT_EQ(LastMessage(), kUnsupported);
        EXPECT_TRUE(NamesSource(FullLastError(), kSource));
        // The pixels are fetched before the extension is judged, so even a refused save costs one
        // engine read. No file is created, though.
        EXPECT_EQ(LogSince(mark, "A1 FrameBufferGetData").size(), 1u) << name;
        EXPECT_FALSE(std::filesystem::exists(path)) << name;
    }
    // A null path is treated like a name without an extension and does not give
    // KZR_ERROR_INVALID_PARAMETER.
    EXPECT_EQ(kzrFrameBufferSaveToFile(fb, nullptr), KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT);
}

TEST_F(FrameBufferSave, FailedWritesAreReportedAsIoErrors)
{
    kzr_framebuffer_t fb = NewFrameBuffer(64, 64);
    SetEnginePixels(std::vector<float>(64 * 64 * 4, 0.5f));

    // A folder that does not exist: nothing can be created.
    for (const char* name : {"missing/out.png", "missing/out.exr", "missing/out.jpg"}) {
        EXPECT_EQ(kzrFrameBufferSaveToFile(fb, PathOf(name).c_str()), KZR_ERROR_IO_ERROR) << name;
        EXPECT_EQ(LastMessage(), kIoError);
        EXPECT_TRUE(NamesSource(FullLastError(), kSource));
    }

    // A device that takes no bytes: the file opens, and the writes fail.
    if (std::filesystem::exists("/dev/full")) {
        for (const char* name : {"full.png", "full.exr", "full.bmp"}) {
            // The link gives the device a name with the extension that selects the writer. Opening
            // it works and storing bytes does not, and with buffered output the error may show
            // only when the data is flushed, so a writer must check that step too.
            std::filesystem::create_symlink("/dev/full", PathOf(name));
            EXPECT_EQ(kzrFrameBufferSaveToFile(fb, PathOf(name).c_str()), KZR_ERROR_IO_ERROR) << name;
            EXPECT_EQ(LastMessage(), kIoError);
        }
    }

    // The multi-layer writer as well.
    kzr_framebuffer_t layers[2] = {fb, fb};
    // The same frame buffer may stand in the list twice. The layers match, so the missing folder
    // is the only reason to fail.
    EXPECT_EQ(kzrFrameBufferSaveToFileEx(layers, 2, PathOf("missing/layers.exr").c_str(), nullptr),
              KZR_ERROR_IO_ERROR);
    EXPECT_EQ(LastMessage(), kIoError);

    // An empty frame buffer cannot be stored in any of the formats (the
    // engine has no pixels to give for it).
    SetEnginePixels({});
    // With a width of 0 there are no pixels, whatever the height. The save reports an I/O error,
    // not a bad parameter.
    kzr_framebuffer_t empty = NewFrameBuffer(0, 4);
    EXPECT_EQ(kzrFrameBufferSaveToFile(empty, PathOf("empty.png").c_str()), KZR_ERROR_IO_ERROR);
}

TEST_F(FrameBufferSave, HandlesAreChecked)
{
    kzr_composite_t notFb = NewComposite(KZR_COMPOSITE_INVERSE);
    const std::string path = PathOf("out.png");
    // The path is valid in this test, so only the handles can be the cause of the failures.
    EXPECT_EQ(kzrFrameBufferSaveToFile(nullptr, path.c_str()), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrFrameBufferSaveToFile(reinterpret_cast<kzr_framebuffer_t>(notFb), path.c_str()),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_TRUE(NamesSource(FullLastError(), kSource));

    kzr_framebuffer_t fb = NewFrameBuffer(2, 1);
    kzr_framebuffer_t none[1] = {nullptr};
    // A count of 0, a null entry and a null list are each refused with the same status.
    EXPECT_EQ(kzrFrameBufferSaveToFileEx(&fb, 0, PathOf("x.exr").c_str(), nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrFrameBufferSaveToFileEx(none, 1, PathOf("x.exr").c_str(), nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrFrameBufferSaveToFileEx(nullptr, 1, PathOf("x.exr").c_str(), nullptr), KZR_ERROR_INVALID_PARAMETER);

    // The pointer itself has to be null. Pointing at a zero is refused as well.
    const int reserved = 0;
    EXPECT_EQ(kzrFrameBufferSaveToFileEx(&fb, 1, PathOf("x.exr").c_str(), &reserved), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "param must be NULL");
    // One check covers the four refused multi-layer calls above, which all name this file.
    EXPECT_FALSE(std::filesystem::exists(PathOf("x.exr")));
}

TEST_F(FrameBufferSave, ExWithAnotherExtensionWritesOnlyTheFirst)
{
    kzr_framebuffer_t first = NewFrameBuffer(2, 1);
    kzr_framebuffer_t second = NewFrameBuffer(3, 3); // neither checked nor read
    kzr_composite_t notFb = NewComposite(KZR_COMPOSITE_INVERSE);
    SetEnginePixels({0.5f, 0.5f, 0.5f, 1.0f, /**/ 2.0f, 1.0f, 0.5f, 2.0f});
    // As layers of an OpenEXR file the second entry would be refused for its size and the third
    // for its type. With a PNG name the call succeeds, because only list[0] is used.
    kzr_framebuffer_t list[3] = {first, second, reinterpret_cast<kzr_framebuffer_t>(notFb)};
    const size_t mark = Mark();
    ASSERT_EQ(kzrFrameBufferSaveToFileEx(list, 3, PathOf("layers.png").c_str(), nullptr), KZR_SUCCESS);
    EXPECT_EQ(LogSince(mark, "A1 FrameBufferGetData"),
              std::vector<std::string>{"A1 FrameBufferGetData fb=" + UniqueId(first)});
    const Rgb8 image = Decode(PathOf("layers.png"));
    EXPECT_EQ(image.width, 2);
    // The first pixel has alpha 1 and gives 127 three times. The second is divided by 2 and gives
    // 255, 127 and 63, as in a plain save.
    EXPECT_EQ(image.rgb, (std::vector<unsigned char>{127, 127, 127, 255, 127, 63}));

    // An extension that no writer handles fails here as it does for a single frame buffer, even
    // though a list was passed.
    EXPECT_EQ(kzrFrameBufferSaveToFileEx(list, 3, PathOf("layers.tiff").c_str(), nullptr),
              KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT);
    EXPECT_EQ(LastMessage(), kUnsupported);
}

// The layers of a multi-layer file, read back with the OpenEXR library.
struct ExrLayers
{
    // The starting compression and line order differ from the ones the multi-layer test expects,
    // so they cannot pass for values read from the file.
    Imf::Compression compression = Imf::NO_COMPRESSION;
    Imf::LineOrder lineOrder = Imf::RANDOM_Y;
    Imath::Box2i dataWindow;
    std::vector<std::string> channels;
    std::vector<std::vector<Imath::half>> planes; // one per channel, in channel order
};

// Takes whatever channels the file has: it collects the names first, then sizes one plane for
// each, and only then hands their addresses to OpenEXR. The names come back in the library's
// order, not in the order of the layers passed to the save.
ExrLayers ReadLayers(const std::string& path)
{
    ExrLayers result;
    Imf::InputFile file(path.c_str());
    const Imf::Header& header = file.header();
    result.compression = header.compression();
    result.lineOrder = header.lineOrder();
    result.dataWindow = header.dataWindow();
    const int width = result.dataWindow.max.x - result.dataWindow.min.x + 1;
    const int height = result.dataWindow.max.y - result.dataWindow.min.y + 1;
    // OpenEXR keeps channels sorted by name, so B comes before G and R within a layer.
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        EXPECT_EQ(it.channel().type, Imf::HALF) << it.name();
        result.channels.push_back(it.name());
    }
    // All planes are allocated before the first address is taken, so no slice can be left pointing
    // at moved storage.
    result.planes.resize(result.channels.size(), std::vector<Imath::half>(size_t(width) * height));
    Imf::FrameBuffer frameBuffer;
    for (size_t c = 0; c < result.channels.size(); ++c)
        frameBuffer.insert(result.channels[c],
                           Imf::Slice(Imf::HALF, reinterpret_cast<char*>(result.planes[c].data()),
                                      sizeof(Imath::half), sizeof(Imath::half) * width));
    file.setFrameBuffer(frameBuffer);
    file.readPixels(result.dataWindow.min.y, result.dataWindow.max.y);
    return result;
}

TEST_F(FrameBufferSave, MultiLayerExrHasNamedHalfChannelsWithoutAlpha)
{
    kzr_framebuffer_t beauty = NewFrameBuffer(3, 2);
    kzr_framebuffer_t again = NewFrameBuffer(3, 2);
    kzr_framebuffer_t unnamed = NewFrameBuffer(3, 2);
    ASSERT_EQ(kzrObjectSetName(beauty, "beauty"), KZR_SUCCESS);
    ASSERT_EQ(kzrObjectSetName(again, "beauty"), KZR_SUCCESS);
    // Each frame buffer its own pixels: values a half holds exactly, alpha
    // that is not written, no division by it.
    std::vector<float> rgba[3];
    kzr_framebuffer_t list[3] = {beauty, again, unnamed};
    for (int layer = 0; layer < 3; ++layer) {
        for (int i = 0; i < 6; ++i) {
            // v runs over 0 to 5, 8 to 13 and 16 to 21, so no two layers share a value and swapped
            // layers would be noticed.
            const float v = static_cast<float>(i + 8 * layer);
            // Pixel 2 of layer 1 has v = 10 and becomes 10.5, -2.5, 1034 and 0.25. Halves between
            // 1024 and 2048 are spaced 1 apart, so 1034 is exact. Clamping would change these
            // values, and dividing by the alpha would make them four times as large.
            rgba[layer].insert(rgba[layer].end(), {v + 0.5f, -v / 4.0f, 1024.0f + v, 0.25f});
        }
        // Pixels are assigned by the node's unique id, so each frame buffer delivers its own and
        // not one shared set.
        engineA.SetFrameBufferPixels(NodeOf(list[layer])->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID),
                                     rgba[layer].data(), rgba[layer].size() * sizeof(float));
    }

    // Whatever stands at the path is replaced.
    const std::string path = PathOf("layers.EXR");
    // The temporary stream closes at the end of this statement, so the old contents are on file
    // before the save begins.
    std::ofstream(path) << "old contents";
    const size_t mark = Mark();
    ASSERT_EQ(kzrFrameBufferSaveToFileEx(list, 3, path.c_str(), nullptr), KZR_SUCCESS) << FullLastError();
    // Each layer is read from the engine once, in the order of the list.
    EXPECT_EQ(LogSince(mark, "A1 FrameBufferGetData"),
              (std::vector<std::string>{"A1 FrameBufferGetData fb=" + UniqueId(beauty),
                                        "A1 FrameBufferGetData fb=" + UniqueId(again),
                                        "A1 FrameBufferGetData fb=" + UniqueId(unnamed)}));

    const ExrLayers layers = ReadLayers(path);
    EXPECT_EQ(layers.compression, Imf::ZIPS_COMPRESSION);
    EXPECT_EQ(layers.lineOrder, Imf::INCREASING_Y);
    // The maximum corner is inclusive, so (2, 1) stands for 3 x 2 pixels.
    EXPECT_EQ(layers.dataWindow, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(2, 1)));
    // The second "beauty" and the unnamed frame buffer take channel names by
    // their positions.
    EXPECT_EQ(layers.channels,
              (std::vector<std::string>{"beauty.B", "beauty.G", "beauty.R", "channel1.B", "channel1.G", "channel1.R",
                                        "channel2.B", "channel2.G", "channel2.R"}));
    // "beauty", "channel1" and "channel2" happen to sort in list order, so c / 3 is the layer.
    // Channel 4 is "channel1.G": layer 1, component 2 - 1 = 1, which is green.
    for (size_t c = 0; c < layers.channels.size(); ++c) {
        const size_t component = 2 - c % 3; // B, G, R
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(float(layers.planes[c][i]), rgba[c / 3][i * 4 + component]) << layers.channels[c] << " " << i;
    }
}

TEST_F(FrameBufferSave, UnnamedLayersAreNumbered)
{
    kzr_framebuffer_t a = NewFrameBuffer(1, 1);
    kzr_framebuffer_t b = NewFrameBuffer(1, 1);
    SetEnginePixels({1.0f, 2.0f, 3.0f, 4.0f});
    kzr_framebuffer_t list[2] = {a, b};
    ASSERT_EQ(kzrFrameBufferSaveToFileEx(list, 2, PathOf("two.exr").c_str(), nullptr), KZR_SUCCESS);
    // The number is the position in the list, counted from 0, and it is used even when no layer
    // has a name.
    EXPECT_EQ(ReadLayers(PathOf("two.exr")).channels,
              (std::vector<std::string>{"channel0.B", "channel0.G", "channel0.R", "channel1.B", "channel1.G",
                                        "channel1.R"}));
}

// A channel name holds at most 255 bytes: a longer layer name is refused as
// a bad argument before the file is touched, not reported as an I/O failure.
TEST_F(FrameBufferSave, LayerNamesOpenExrCannotHoldAreRefusedBeforeTheFile)
{
    kzr_framebuffer_t a = NewFrameBuffer(1, 1);
    kzr_framebuffer_t b = NewFrameBuffer(1, 1);
    SetEnginePixels({1.0f, 2.0f, 3.0f, 4.0f});
    const std::string path = PathOf("names.exr");
    std::ofstream(path) << "kept";
    kzr_framebuffer_t list[2] = {a, b};

    // The suffix such as ".R" takes 2 bytes, so 254 + 2 = 256 is one more than a channel name can
    // hold.
    ASSERT_EQ(kzrObjectSetName(b, std::string(254, 'n').c_str()), KZR_SUCCESS);
    EXPECT_EQ(kzrFrameBufferSaveToFileEx(list, 2, path.c_str(), nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "Layer name too long for OpenEXR (at most 253 bytes)");
    // The old contents survive, so the names are checked before the file is opened for writing.
    EXPECT_EQ(FirstWordOf(path), "kept");

    // 253 + 2 = 255 bytes just fits, and the full name must come back without being shortened.
    const std::string longest(253, 'n');
    ASSERT_EQ(kzrObjectSetName(b, longest.c_str()), KZR_SUCCESS);
    ASSERT_EQ(kzrFrameBufferSaveToFileEx(list, 2, path.c_str(), nullptr), KZR_SUCCESS);
    const std::vector<std::string> channels = ReadLayers(path).channels;
    EXPECT_NE(std::find(channels.begin(), channels.end(), longest + ".R"), channels.end());
}

TEST_F(FrameBufferSave, MismatchedLayersAreRefusedBeforeAnythingIsWritten)
{
    kzr_framebuffer_t reference = NewFrameBuffer(640, 480, 4, KZR_COMPONENT_TYPE_FLOAT32);
    kzr_framebuffer_t shorter = NewFrameBuffer(640, 360, 4, KZR_COMPONENT_TYPE_FLOAT32);
    kzr_framebuffer_t narrower = NewFrameBuffer(320, 480, 4, KZR_COMPONENT_TYPE_FLOAT32);
    kzr_framebuffer_t rgb = NewFrameBuffer(640, 480, 3, KZR_COMPONENT_TYPE_FLOAT32);
    kzr_framebuffer_t half = NewFrameBuffer(640, 480, 4, KZR_COMPONENT_TYPE_FLOAT16);
    kzr_composite_t notFb = NewComposite(KZR_COMPOSITE_INVERSE);
    const std::string path = PathOf("layers.exr");
    std::ofstream(path) << "kept";

    struct Case
    {
        kzr_framebuffer_t second;
        const char* message;
    };
    for (const Case& c : {Case{shorter, kMismatch}, Case{narrower, kMismatch}, Case{rgb, kMismatch},
                          Case{half, kMismatch}, Case{nullptr, "null object"},
                          Case{reinterpret_cast<kzr_framebuffer_t>(notFb), "invalid argument type"}}) {
        // The odd one stands at the end, after two matching layers, so a check of the first pair
        // alone would miss it. Four of the cases differ from the reference in one property each:
        // height, width, component count or component type.
        kzr_framebuffer_t list[3] = {reference, reference, c.second};
        EXPECT_EQ(kzrFrameBufferSaveToFileEx(list, 3, path.c_str(), nullptr), KZR_ERROR_INVALID_PARAMETER);
        // A null entry and an object of another type have their own texts. The mismatch text is
        // for real frame buffers that differ.
        EXPECT_EQ(LastMessage(), c.message);
        EXPECT_TRUE(NamesSource(FullLastError(), kSource));
    }
    // The first frame buffer is checked like the others.
    kzr_framebuffer_t wrongFirst[2] = {reinterpret_cast<kzr_framebuffer_t>(notFb), reference};
    EXPECT_EQ(kzrFrameBufferSaveToFileEx(wrongFirst, 2, path.c_str(), nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");

    // The file was refused seven times by now, and this one check shows that none of those calls
    // truncated it.
    EXPECT_EQ(FirstWordOf(path), "kept");
}

TEST_F(FrameBufferSave, EngineFailuresReachTheHost)
{
    kzr_framebuffer_t a = NewFrameBuffer(2, 1);
    kzr_framebuffer_t b = NewFrameBuffer(2, 1);
    engineA.SetThrow("FrameBufferGetData", KZR_ERROR_OUT_OF_VIDEO_MEMORY, "device lost", 1);
    EXPECT_EQ(kzrFrameBufferSaveToFile(a, PathOf("a.png").c_str()), KZR_ERROR_OUT_OF_VIDEO_MEMORY);
    EXPECT_EQ(LastMessage(), "device lost");
    // The pixels are read before the file is opened, so a failing engine leaves no empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(PathOf("a.png")));

    kzr_framebuffer_t list[2] = {a, b};
    DropEngine();
    // The two layers match, so the list passes its checks and the absent engine is what stops the
    // save, again before a file exists.
    EXPECT_EQ(kzrFrameBufferSaveToFileEx(list, 2, PathOf("a.exr").c_str(), nullptr), KZR_ERROR_INVALID_OBJECT);
    EXPECT_EQ(LastMessage(), "No active compute API set");
    EXPECT_FALSE(std::filesystem::exists(PathOf("a.exr")));
}

} // namespace
