// Images from image files and from image files held in memory: both roads
// give the same node, the file gamma rule, the engine that reads image files
// itself, and the failures of the image cache.

#include <bit>
#include <functional>
#include <mutex>

#include "../ImageFiles.h"
#include "ImageTestSupport.h"

namespace {

using ImageFiles::Bytes;

// Encodes small PNG and OpenEXR files, creates images from them both through a path and through a
// memory block, and compares what the two nodes store. FromFile writes the bytes into a scratch
// folder before the call, while FromMemory passes them on directly. Pixels can be checked only if
// KeepPixelsOnCreation ran before the image was made, because the node's own pixel pointer is null
// afterwards. EngineReadsFiles changes the setting that decides whether the core decodes a path or
// leaves it to the engine. The failure tests check status, message, output handle and image count
// together.
class ImageFromFile : public ImageTest
{
protected:
    // A failed creation is only recorded, not fatal, so the caller may get a null handle back;
    // ExpectSameImage asserts on that and Prop throws.
    kzr_image_t FromFile(const Bytes& bytes, const std::string& name)
    {
        kzr_image_t image = nullptr;
        EXPECT_EQ(kzrContextCreateImageFromFile(context, dir.Write(name, bytes).c_str(), &image), KZR_SUCCESS)
            << LastError(owner);
        return image;
    }

    // The extension picks the decoder and needs its leading dot: ".png" and ".EXR" are accepted,
    // "png" is refused as an unsupported format.
    kzr_image_t FromMemory(const Bytes& bytes, const char* extension)
    {
        kzr_image_t image = nullptr;
        EXPECT_EQ(kzrContextCreateImageFromFileMemory(context, extension, bytes.data(), bytes.size(), &image),
                  KZR_SUCCESS)
            << LastError(owner);
        return image;
    }

    // Every value creation stores, compared between two images.
    void ExpectSameImage(kzr_image_t a, kzr_image_t b)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test
        // carries on with the null handle.
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::memcmp(&Prop<kzr_image_format>(a, KZR_IMAGE_FORMAT), &Prop<kzr_image_format>(b, KZR_IMAGE_FORMAT),
                              sizeof(kzr_image_format)),
                  0);
        EXPECT_EQ(std::memcmp(&Prop<kzr_image_desc>(a, KZR_IMAGE_DESC), &Prop<kzr_image_desc>(b, KZR_IMAGE_DESC),
                              sizeof(kzr_image_desc)),
                  0);
        EXPECT_EQ(Prop<SGUInt64>(a, KZR_IMAGE_DATA_SIZEBYTE), Prop<SGUInt64>(b, KZR_IMAGE_DATA_SIZEBYTE));
        EXPECT_EQ(Prop<SGUInt>(a, KZR_IMAGE_MIP_LEVEL_COUNT), Prop<SGUInt>(b, KZR_IMAGE_MIP_LEVEL_COUNT));
        EXPECT_EQ(Prop<SGUInt>(a, KZR_NODE_IMAGE_COMPRESSED_FORMAT), Prop<SGUInt>(b, KZR_NODE_IMAGE_COMPRESSED_FORMAT));
        // Comparing the bits makes the match exact: 0.0f and -0.0f would differ, and two NaNs with
        // the same bits would agree.
        EXPECT_EQ(std::bit_cast<uint32_t>(Prop<float>(a, KZR_IMAGE_FILE_GAMMA)),
                  std::bit_cast<uint32_t>(Prop<float>(b, KZR_IMAGE_FILE_GAMMA)));
        EXPECT_EQ(Prop<SGString>(a, KZR_OBJECT_NAME), Prop<SGString>(b, KZR_OBJECT_NAME));
        // Without the keeping callback both sides are empty and agree trivially, so this line
        // checks pixels only in tests that call KeepPixelsOnCreation first.
        EXPECT_EQ(Kept(a), Kept(b));
        // The node lets go of its pixels once creation is over; the byte size above stays stored
        // although the pointer is null.
        EXPECT_EQ(Prop<SGByteArray>(a, KZR_IMAGE_DATA), nullptr);
        EXPECT_EQ(Prop<SGByteArray>(b, KZR_IMAGE_DATA), nullptr);
    }

    void EngineReadsFiles(unsigned value)
    {
        ASSERT_EQ(kzrContextSetInternalParameter1u(context, 0, "plugin.manageImageFileLoading", value), KZR_SUCCESS);
    }

    // The test framework builds a new fixture for each test, so file names need to be unique only
    // within one test. The folder is removed after TearDown has deleted the nodes.
    ImageFiles::TempDir dir;
};

// Six RGBA pixels, 3 x 2 x 4 = 24 bytes. Rows and channels differ and some alphas are below 255,
// so flipped rows, swapped channels or colours multiplied by alpha would all show up.
const Bytes kRgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

TEST_F(ImageFromFile, PngFromFileAndFromMemoryGiveTheSameImage)
{
    // This has to come before both creations, since the callback sees only images made after it
    // was registered.
    KeepPixelsOnCreation();
    const Bytes png = ImageFiles::Png(3, 2, 4, kRgba);
    // The upper-case extension here and the lower-case one below show that letter case does not
    // matter. The OpenEXR test swaps the roles.
    kzr_image_t fromFile = FromFile(png, "tile.PNG");
    kzr_image_t fromMemory = FromMemory(png, ".png");
    ExpectSameImage(fromFile, fromMemory);

    // The decoded pixels reached the engine, top row first.
    EXPECT_EQ(Kept(fromFile), kRgba);
    EXPECT_EQ(Prop<SGUInt64>(fromFile, KZR_IMAGE_DATA_SIZEBYTE), kRgba.size());
    EXPECT_EQ(Prop<kzr_image_format>(fromFile, KZR_IMAGE_FORMAT).num_components, 4u);
    EXPECT_EQ(Prop<kzr_image_format>(fromFile, KZR_IMAGE_FORMAT).type, unsigned(KZR_COMPONENT_TYPE_UINT8));
    EXPECT_EQ(Prop<kzr_image_desc>(fromFile, KZR_IMAGE_DESC).image_width, 3u);
    EXPECT_EQ(Prop<kzr_image_desc>(fromFile, KZR_IMAGE_DESC).image_height, 2u);
    EXPECT_EQ(Prop<SGUInt>(fromFile, KZR_IMAGE_MIP_LEVEL_COUNT), 1u);
    // The core neither named the image nor kept a reference to its pixels.
    EXPECT_EQ(Prop<SGString>(fromFile, KZR_OBJECT_NAME), "");
    // SGByteArray is a shared pointer, so a count of 1 means the map entry is the only owner left.
    // Kept returns a copy of the bytes and adds no reference.
    EXPECT_EQ(kept[N(fromFile)].first.use_count(), 1);
    EXPECT_EQ(ListedImages(), 2u);
    // The core decodes itself unless the engine says otherwise; it asked once,
    // for the file only.
    EXPECT_EQ(engineA.LogStartingWith("A1 InternalGet1u"),
              std::vector<std::string>{"A1 InternalGet1u plugin.manageImageFileLoading"});
}

TEST_F(ImageFromFile, OpenExrFromFileAndFromMemoryGiveTheSameImage)
{
    KeepPixelsOnCreation();
    // The values go above 1, below 0 and close to 0, so clamping to the 0 to 1 range or a detour
    // through 8 bits would change them.
    const std::vector<float> rgba = {0.5f, 1.5f, -2.0f, 1.0f, 3.25f, 0.0f, 1e-3f, 0.25f};
    const Bytes exr = ImageFiles::Exr(2, 1, rgba);
    kzr_image_t fromFile = FromFile(exr, "light.exr");
    kzr_image_t fromMemory = FromMemory(exr, ".EXR");
    ExpectSameImage(fromFile, fromMemory);

    const std::vector<unsigned char> pixels = Kept(fromFile);
    // The size must be settled before memcmp: an empty array would compare equal, and a longer one
    // would read past the end of rgba. Here it is 8 floats x 4 bytes = 32.
    ASSERT_EQ(pixels.size(), rgba.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(pixels.data(), rgba.data(), pixels.size()), 0);
    EXPECT_EQ(Prop<kzr_image_format>(fromFile, KZR_IMAGE_FORMAT).type, unsigned(KZR_COMPONENT_TYPE_FLOAT32));
    EXPECT_EQ(Prop<float>(fromFile, KZR_IMAGE_FILE_GAMMA), -1.0f);
}

TEST_F(ImageFromFile, FileGammaComesFromGammaThenSrgb)
{
    const Bytes png = ImageFiles::Png(3, 2, 4, kRgba);
    // The constant is given as bits because 1.0f / 2.2f in float arithmetic rounds to the next
    // float below, 0x3EE8BA2E. The check on the following line therefore allows a few units in the
    // last place, while the cases compare exact bits.
    const float kSrgb = std::bit_cast<float>(uint32_t{0x3EE8BA2F}); // 0.45454547, the float nearest 1/2.2
    ASSERT_FLOAT_EQ(kSrgb, 1.0f / 2.2f);
    struct Case
    {
        const char* what;
        Bytes file;
        float gamma;
    };
    // A gAMA chunk holds the gamma times 100000, so 100000 reads as 1.0 and 200000 as 2.0. In the
    // last case the gAMA chunk is inserted second but directly after the header, so it stands
    // before the sRGB chunk in the file; the later sRGB chunk must not overwrite it.
    const Case cases[] = {
        {"no colour chunk", png, -1.0f},
        {"gAMA 1.0", ImageFiles::WithChunkAfterHeader(png, "gAMA", ImageFiles::GammaChunk(100000)), 1.0f},
        {"sRGB, perceptual", ImageFiles::WithChunkAfterHeader(png, "sRGB", {0}), kSrgb},
        {"sRGB, relative colorimetric", ImageFiles::WithChunkAfterHeader(png, "sRGB", {1}), kSrgb},
        {"sRGB, absolute colorimetric", ImageFiles::WithChunkAfterHeader(png, "sRGB", {3}), kSrgb},
        // A declared gamma wins over the sRGB chunk.
        {"gAMA 2.0 and sRGB",
         ImageFiles::WithChunkAfterHeader(ImageFiles::WithChunkAfterHeader(png, "sRGB", {0}), "gAMA",
                                          ImageFiles::GammaChunk(200000)),
         2.0f},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own path, so nothing remembered for an earlier path can
        // answer for a later case.
        kzr_image_t fromFile = FromFile(c.file, "gamma" + std::to_string(n++) + ".png");
        kzr_image_t fromMemory = FromMemory(c.file, ".png");
        ASSERT_NE(fromFile, nullptr) << c.what;
        ASSERT_NE(fromMemory, nullptr) << c.what;
        EXPECT_EQ(std::bit_cast<uint32_t>(Prop<float>(fromFile, KZR_IMAGE_FILE_GAMMA)), std::bit_cast<uint32_t>(c.gamma))
            << c.what;
        EXPECT_EQ(std::bit_cast<uint32_t>(Prop<float>(fromMemory, KZR_IMAGE_FILE_GAMMA)),
                  std::bit_cast<uint32_t>(c.gamma))
            << c.what;
        // The file gamma is not the image's own gamma setting.
        EXPECT_EQ(Prop<float>(fromFile, KZR_IMAGE_GAMMA), -1.0f);
    }
}

TEST_F(ImageFromFile, EngineThatReadsFilesGetsThePathAndNoPixels)
{
    EngineReadsFiles(1);
    KeepPixelsOnCreation();
    // The file is never written, so a successful creation shows that the core did not try to open
    // it.
    const std::string path = dir.Path("not there.png");
    kzr_image_t image = nullptr;
    ASSERT_EQ(kzrContextCreateImageFromFile(context, path.c_str(), &image), KZR_SUCCESS) << LastError(owner);
    // With no pixels stored, the object name carries the path to the engine. Images decoded by the
    // core keep an empty name.
    EXPECT_EQ(Prop<SGString>(image, KZR_OBJECT_NAME), path);
    EXPECT_EQ(Prop<kzr_image_format>(image, KZR_IMAGE_FORMAT).num_components, 0u);
    EXPECT_EQ(Prop<kzr_image_format>(image, KZR_IMAGE_FORMAT).type, 4u);
    const kzr_image_desc zero{};
    EXPECT_EQ(std::memcmp(&Prop<kzr_image_desc>(image, KZR_IMAGE_DESC), &zero, sizeof zero), 0);
    EXPECT_EQ(Prop<SGUInt64>(image, KZR_IMAGE_DATA_SIZEBYTE), 0u);
    EXPECT_EQ(Prop<SGUInt>(image, KZR_IMAGE_MIP_LEVEL_COUNT), 1u);
    EXPECT_EQ(Prop<SGUInt>(image, KZR_NODE_IMAGE_COMPRESSED_FORMAT), 0u);
    EXPECT_EQ(Prop<float>(image, KZR_IMAGE_FILE_GAMMA), -1.0f);
    EXPECT_EQ(kept[N(image)].first, nullptr);

    // A file in memory is decoded by the core whatever the engine says, and
    // the engine is not asked.
    const size_t asked = engineA.LogStartingWith("A1 InternalGet1u").size();
    kzr_image_t decoded = FromMemory(ImageFiles::Png(3, 2, 4, kRgba), ".png");
    EXPECT_EQ(Kept(decoded), kRgba);
    EXPECT_EQ(Prop<SGString>(decoded, KZR_OBJECT_NAME), "");
    // The earlier creation from a path has already logged its question, so the count is compared
    // with the one taken just before this call instead of with zero.
    EXPECT_EQ(engineA.LogStartingWith("A1 InternalGet1u").size(), asked);

    // Any non-zero answer hands the file over; 0 gives it back to the core.
    EngineReadsFiles(7);
    // The same missing path succeeds under 7 and fails under 0, so the setting is read again at
    // each creation and not remembered.
    ASSERT_EQ(kzrContextCreateImageFromFile(context, path.c_str(), &image), KZR_SUCCESS);
    EngineReadsFiles(0);
    // The expected count is 3: two images left to the engine and one decoded from memory. The
    // failed call adds none.
    ExpectFailure(kzrContextCreateImageFromFile(context, path.c_str(), &image), KZR_ERROR_IO_ERROR, "Can't load image",
                  nullptr, 3);
}

TEST_F(ImageFromFile, EngineStatusIsNotLookedAt)
{
    // An engine that fails the question but still sets the value is obeyed.
    EngineReadsFiles(1);
    engineA.SetInternalStatus(KZR_ERROR_INTERNAL_ERROR);
    kzr_image_t image = nullptr;
    // This file does not exist either, so the call can succeed only if the value 1 was followed in
    // spite of the error status.
    ASSERT_EQ(kzrContextCreateImageFromFile(context, dir.Path("elsewhere.exr").c_str(), &image), KZR_SUCCESS);
    EXPECT_EQ(Prop<SGString>(image, KZR_OBJECT_NAME), dir.Path("elsewhere.exr"));
}

TEST_F(ImageFromFile, ImageCacheFailuresMakeNothing)
{
    const Bytes png = ImageFiles::Png(3, 2, 4, kRgba);
    // The first half keeps the start of the PNG intact and the extension is a known one, so the
    // failure comes from decoding and gives an IO error, not an unsupported format.
    const Bytes truncated(png.begin(), png.begin() + png.size() / 2);
    const std::string missing = dir.Path("missing.png");
    const std::string truncatedPath = dir.Write("half.png", truncated);
    // The content is a valid PNG under an unknown extension, which shows that the format is chosen
    // by name and not by looking at the bytes.
    const std::string unknownPath = dir.Write("picture.xyz", png);

    struct Case
    {
        const char* what;
        // Each case wraps its own call because the two creation functions take different
        // arguments; the output handle is the one thing the loop supplies.
        std::function<kzr_status(kzr_image_t*)> call;
        kzr_status status;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", [&](kzr_image_t* out) { return kzrContextCreateImageFromFile(context, missing.c_str(), out); },
         KZR_ERROR_IO_ERROR, "Can't load image"},
        {"truncated file",
         [&](kzr_image_t* out) { return kzrContextCreateImageFromFile(context, truncatedPath.c_str(), out); },
         KZR_ERROR_IO_ERROR, "Can't load image"},
        {"unknown extension",
         [&](kzr_image_t* out) { return kzrContextCreateImageFromFile(context, unknownPath.c_str(), out); },
         KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Unsupported image format"},
        {"unknown extension in memory",
         [&](kzr_image_t* out) {
             return kzrContextCreateImageFromFileMemory(context, ".xyz", png.data(), png.size(), out);
         },
         KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Unsupported image format"},
        {"extension without its dot",
         [&](kzr_image_t* out) {
             return kzrContextCreateImageFromFileMemory(context, "png", png.data(), png.size(), out);
         },
         KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Unsupported image format"},
        {"truncated bytes",
         [&](kzr_image_t* out) {
             return kzrContextCreateImageFromFileMemory(context, ".png", truncated.data(), truncated.size(), out);
         },
         KZR_ERROR_IO_ERROR, "Can't load image"},
        {"null path", [&](kzr_image_t* out) { return kzrContextCreateImageFromFile(context, nullptr, out); },
         KZR_ERROR_INVALID_PARAMETER, "null path"},
        {"null extension",
         [&](kzr_image_t* out) {
             return kzrContextCreateImageFromFileMemory(context, nullptr, png.data(), png.size(), out);
         },
         KZR_ERROR_INVALID_PARAMETER, "null extension"},
        {"null bytes",
         [&](kzr_image_t* out) { return kzrContextCreateImageFromFileMemory(context, ".png", nullptr, 16, out); },
         KZR_ERROR_INVALID_PARAMETER, "null data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handle starts as a non-null value that is never dereferenced, so finding null
        // afterwards proves that the failing call itself cleared it, also when it refused a null
        // parameter.
        kzr_image_t image = reinterpret_cast<kzr_image_t>(this);
        // The image count is left at its default of 0, so every case also checks that no earlier
        // failure left an image in the context's list.
        ExpectFailure(c.call(&image), c.status, c.message);
        EXPECT_EQ(image, nullptr);
    }
    // The first image of a fresh context gets id 1002, so a last id of 1001 means that none of the
    // failed calls used one up.
    EXPECT_EQ(Graph().lastUniqueId, 1001u);
}

TEST_F(ImageFromFile, FilesInMemoryOf2GiBOrMoreAreRefused)
{
    // The 32-bit decoders must not see a wrapped length: with the low 32 bits
    // alone, 4 GiB plus the file's size would decode the file.
    const Bytes png = ImageFiles::Png(3, 2, 4, kRgba);
    const Bytes exr = ImageFiles::Exr(1, 1, {1, 2, 3, 4});
    // 2^31 is one more than a signed 32-bit length can hold. 2^32 + png.size() cut to 32 bits is
    // exactly png.size(). The real buffer is far smaller than either, so the size must be refused
    // before the bytes are read up to it.
    for (uint64_t size : {uint64_t{1} << 31, (uint64_t{1} << 32) + png.size()}) {
        kzr_image_t image = reinterpret_cast<kzr_image_t>(this);
        ExpectFailure(kzrContextCreateImageFromFileMemory(context, ".png", png.data(), size, &image),
                      KZR_ERROR_IO_ERROR, "Can't load image");
        EXPECT_EQ(image, nullptr);
    }
    // OpenEXR gets the same two sizes with its own file length, since the second one is a trap
    // only if its low 32 bits match a file that decodes.
    for (uint64_t size : {uint64_t{1} << 31, (uint64_t{1} << 32) + exr.size()}) {
        kzr_image_t image = reinterpret_cast<kzr_image_t>(this);
        ExpectFailure(kzrContextCreateImageFromFileMemory(context, ".exr", exr.data(), size, &image),
                      KZR_ERROR_IO_ERROR, "Can't load image");
        EXPECT_EQ(image, nullptr);
    }
}

TEST_F(ImageFromFile, ContextWithoutItsImageCacheOrEngineHolder)
{
    const Bytes png = ImageFiles::Png(3, 2, 4, kRgba);
    kzr_image_t image = nullptr;

    // The cache is moved out and held locally. A property that is present but null gives the same
    // "Property not found" as a missing key.
    SGImageCachePtr cache = std::exchange(Get<SGImageCachePtr>(owner, KZR_NODE_IMAGE_CACHE), nullptr);
    ExpectFailure(kzrContextCreateImageFromFileMemory(context, ".png", png.data(), png.size(), &image),
                  KZR_ERROR_UNSUPPORTED, "Property not found");
    // The cache must be back before the second half, which expects a file to load.
    Get<SGImageCachePtr>(owner, KZR_NODE_IMAGE_CACHE) = cache;

    // A holder without an engine: the core reads the file itself.
    SGRendererHolder empty;
    {
        // The holder is built under the plugin manager's mutex, and the inner scope releases it
        // before the calls below; std::mutex is not recursive, so a callee that locked it again on
        // this thread could not proceed.
        std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
        empty = std::make_shared<ObRendererEncalps>(99);
    }
    SGRendererHolder engine = std::exchange(Get<SGRendererHolder>(owner, KZR_CONTEXT_ACTIVE_PLUGIN), empty);
    ASSERT_EQ(Get<SGRendererHolder>(owner, KZR_CONTEXT_ACTIVE_PLUGIN)->renderer, nullptr);
    EXPECT_EQ(kzrContextCreateImageFromFile(context, dir.Write("a.png", png).c_str(), &image), KZR_SUCCESS);
    EXPECT_EQ(Prop<kzr_image_desc>(image, KZR_IMAGE_DESC).image_width, 3u);
    // The image is deleted while the empty holder is still in place, so the real engine does not
    // meet the removal of an image that was made without it.
    EXPECT_EQ(kzrObjectDelete(image), KZR_SUCCESS);
    // The real engine is put back before TearDown deletes the remaining nodes.
    Get<SGRendererHolder>(owner, KZR_CONTEXT_ACTIVE_PLUGIN) = engine;
}

} // namespace
