/*
 * Checks how an image request's extension is derived and how it picks a decoder or a refusal. The
 * first test looks at the derived text alone, and the others decode real files or buffers. Unknown
 * extensions give an unsupported-format status, while a missing file with a known extension gives
 * an I/O error.
 */
#include <gtest/gtest.h>

#include <Decoders/ImageDecoders.h>
#include <ObException.h>

#include "ImageFixtures.h"

using namespace ImageFixtures;

namespace {

ObImageCache::IMAGE_INPUT_INFO FileRequest(const std::string& path)
{
    ObImageCache::IMAGE_INPUT_INFO r;
    r.kind = 'f';
    r.path = path;
    return r;
}

// No pixel data is attached, so this request serves only to derive an extension.
ObImageCache::IMAGE_INPUT_INFO MemoryRequest(const std::string& extension)
{
    ObImageCache::IMAGE_INPUT_INFO r;
    r.kind = 'm';
    r.extension = extension;
    return r;
}

} // namespace

TEST(ImageFileExtension, IsTheLowerCasedTailFromTheLastDot)
{
    // The search for the last dot does not stop at a slash, so "maps.old/brick" yields
    // ".old/brick". A memory request needs the dot too: "png" yields nothing.
    const std::pair<ObImageCache::IMAGE_INPUT_INFO, std::string> cases[] = {
        {FileRequest("wall.PNG"), ".png"},
        {FileRequest("dir/Wall.TiFf"), ".tiff"},
        {FileRequest("wall"), ""},
        {FileRequest("wall."), "."},
        {FileRequest("maps.old/brick"), ".old/brick"},
        {FileRequest("a.b.c.Exr"), ".exr"},
        {MemoryRequest("png"), ""},
        {MemoryRequest(".JPEG"), ".jpeg"},
        {MemoryRequest("name.dds"), ".dds"},
    };
    for (const auto& [request, extension] : cases)
        EXPECT_EQ(ImageFileExtension(request), extension) << request.path << request.extension;
}

TEST(ImageFileExtension, DispatchesKnownExtensionsAndRefusesTheRest)
{
    TempDir dir;
    const Bytes png = Png(2, 2, 3, Pattern(12));
    for (const char* name : {"wall.png", "wall.PNG"}) {
        WriteFile(dir.Path(name), png);
        const Outcome outcome = DecodeFile(dir.Path(name));
        EXPECT_EQ(outcome.status, 0) << name;
        EXPECT_EQ(outcome.entry.format.num_components, 3u) << name;
    }

    // Unsupported extensions fail before any file is touched.
    std::filesystem::create_directory(dir.Path("maps.old"));
    // These files hold a valid PNG, so the refusal can only come from the name. "wall.psd" is
    // never written, yet it gives the same status and not an I/O error.
    WriteFile(dir.Path("maps.old/brick"), png);
    WriteFile(dir.Path("wall"), png);
    WriteFile(dir.Path("wall."), png);
    for (const std::string& path :
         {dir.Path("wall"), dir.Path("wall."), dir.Path("maps.old/brick"), dir.Path("wall.psd"), std::string()}) {
        const Outcome outcome = DecodeFile(path);
        EXPECT_EQ(outcome.status, KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT) << path;
        EXPECT_EQ(outcome.message, "Unsupported image format") << path;
    }

    EXPECT_EQ(DecodeMemory("png", png.data(), png.size()).status, KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT);
    EXPECT_EQ(DecodeMemory("", png.data(), png.size()).status, KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT);
    EXPECT_EQ(DecodeMemory(".png", png.data(), png.size()).status, 0);
    EXPECT_EQ(DecodeMemory(".PNG", png.data(), png.size()).status, 0);
}

TEST(ImageFileExtension, FailuresCarryTheLoaderSourceAndTheContext)
{
    // A missing file of a known extension is an I/O failure of the decoder.
    TempDir dir;
    for (const char* name : {"none.png", "none.hdr", "none.exr", "none.tif"}) {
        try {
            // Called directly, because the test needs the exception itself for its decorated text.
            DecodeImageFile(nullptr, FileRequest(dir.Path(name)));
            ADD_FAILURE() << name;
        } catch (const ObException& e) {
            EXPECT_EQ(e.GetErrorCode(), KZR_ERROR_IO_ERROR) << name;
            // The line number is left out of the comparison, so edits to the loader do not break
            // the test.
            EXPECT_NE(e.GetDecoratedText().find("FILE=Kzr/Cache/SimpleImageCache LINE="), std::string::npos);
        }
    }
    const Outcome texture = DecodeFile(dir.Path("none.dds"));
    EXPECT_EQ(texture.status, KZR_ERROR_IO_ERROR);
    EXPECT_EQ(texture.message, "Can't load " + dir.Path("none.dds") + " image");
}

TEST(ImageFileExtension, LoadingTwiceGivesIndependentBuffers)
{
    TempDir dir;
    WriteFile(dir.Path("a.png"), Png(4, 4, 4, Pattern(64)));
    const Outcome first = DecodeFile(dir.Path("a.png"));
    const Outcome second = DecodeFile(dir.Path("a.png"));
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    // Both outcomes are still alive here. Had the first been released, its address could have been
    // reused and the comparison would mean nothing.
    EXPECT_NE(first.entry.pixels.get(), second.entry.pixels.get());
    EXPECT_EQ(PixelBytes(first.entry), PixelBytes(second.entry));
    // The loader fills the size of plain pixels: 4 x 4 x 4 bytes.
    EXPECT_EQ(first.entry.sizeInBytes, 64u);
}
