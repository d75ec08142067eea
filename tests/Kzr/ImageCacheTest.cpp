#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <ObException.h>
#include <SimpleImageCache.h>

namespace {

using Request = ObImageCache::IMAGE_INPUT_INFO;

// Throws and reports the status and message of `call`.
template <class F>
std::pair<int, std::string> Failure(F&& call)
{
    try {
        call();
    } catch (const ObException& e) {
        return {e.GetErrorCode(), e.what()};
    }
    return {0, "no failure"};
}

Request FileRequest(const std::string& path)
{
    Request r;
    r.kind = 'f';
    r.path = path;
    return r;
}

Request MemoryRequest(const std::string& extension)
{
    static const unsigned char bytes[4] = {1, 2, 3, 4};
    Request r;
    r.kind = 'm';
    r.extension = extension;
    r.data = bytes;
    r.size = sizeof bytes;
    return r;
}

// A reader that hands back a fixed entry.
class FixedImageCache : public ObImageCache
{
public:
    using ObImageCache::ObImageCache;
    Entry CreateImage(SGNode*, const IMAGE_INPUT_INFO&) override { return entry; }
    Entry entry;
};

} // namespace

TEST(SimpleImageCache, ChoosesTheReaderByTheLowerCasedExtension)
{
    SGNode* context = reinterpret_cast<SGNode*>(0x1000);
    SimpleImageCache cache(context);
    const std::pair<int, std::string> unsupported{KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT, "Unsupported image format"};
    struct Case
    {
        Request request;
        int status;
    };
    const Case cases[] = {
        {FileRequest("textures/wood.PNG"), KZR_ERROR_IO_ERROR},
        {FileRequest("a.b/c.TiFf"), KZR_ERROR_IO_ERROR},
        {FileRequest("sky.hdr"), KZR_ERROR_IO_ERROR},
        {MemoryRequest(".JpEg"), KZR_ERROR_IO_ERROR},
        {MemoryRequest(".ktx"), KZR_ERROR_IO_ERROR},
        {FileRequest("textures/wood.psd"), KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT},
        {FileRequest("textures.png/wood"), KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT},
        {FileRequest("png"), KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT},
        {FileRequest(""), KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT},
        {MemoryRequest("png"), KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT},
        {MemoryRequest(""), KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT},
    };
    for (const Case& c : cases) {
        const auto failure = Failure([&] { cache.LoadImage(context, c.request); });
        EXPECT_EQ(failure.first, c.status) << c.request.path << c.request.extension;
        if (c.status == KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT) {
            EXPECT_EQ(failure, unsupported);
        }
    }
    // In-memory requests ignore the path, file requests the extension text.
    Request mixed = MemoryRequest(".exe");
    mixed.path = "x.png";
    EXPECT_EQ(Failure([&] { cache.CreateImage(context, mixed); }), unsupported);
}

TEST(ObImageCache, LoadsOnlyForItsOwnContext)
{
    SGNode* context = reinterpret_cast<SGNode*>(0x1000);
    SimpleImageCache cache(context);
    EXPECT_EQ(Failure([&] { cache.LoadImage(reinterpret_cast<SGNode*>(0x2000), FileRequest("a.png")); }),
              std::make_pair(int(KZR_ERROR_UNIMPLEMENTED),
                             std::string("Image caching for multiple contexts is not yet supported")));
}

TEST(ObImageCache, WorksOutTheSizeOnlyWhenTheReaderLeftItZero)
{
    SGNode* context = reinterpret_cast<SGNode*>(0x1000);
    FixedImageCache cache(context);
    struct Case
    {
        kzr_image_format format;
        kzr_image_desc desc;
        uint64_t given;
        uint64_t expected;
    };
    const Case cases[] = {
        {{4, KZR_COMPONENT_TYPE_UINT8}, {3, 2, 0, 0, 0}, 0, 24},
        {{3, KZR_COMPONENT_TYPE_FLOAT16}, {3, 2, 1, 0, 0}, 0, 36},
        {{1, KZR_COMPONENT_TYPE_FLOAT32}, {3, 2, 5, 0, 0}, 0, 120},
        {{4, 4}, {64, 64, 0, 0, 0}, 0, 0}, // block-compressed: the reader's business
        {{4, KZR_COMPONENT_TYPE_UINT8}, {3, 2, 0, 0, 0}, 7, 7},
        // Exact in 64 bits: 4 x 65536 x 65536 x 4 bytes does not fit 32 bits.
        {{4, KZR_COMPONENT_TYPE_FLOAT32}, {65536, 65536, 0, 0, 0}, 0, uint64_t(1) << 36},
    };
    for (const Case& c : cases) {
        cache.entry = ObImageCache::Entry();
        cache.entry.format = c.format;
        cache.entry.desc = c.desc;
        cache.entry.sizeInBytes = c.given;
        EXPECT_EQ(cache.LoadImage(context, FileRequest("a.png")).sizeInBytes, c.expected);
    }
}

TEST(ObImageCache, SizesThatOverflowAreRefused)
{
    const uint32_t big = std::numeric_limits<uint32_t>::max();
    const kzr_image_format format{big, KZR_COMPONENT_TYPE_FLOAT32};
    const kzr_image_desc desc{big, big, big, 0, 0};
    EXPECT_EQ(Failure([&] { ObImageCache::ComputePixelBytes(format, desc); }).first, KZR_ERROR_INVALID_IMAGE);
}
