// Images from raw pixels: the size rule, the single copy that reaches the
// engine, the release of that copy, and the refused arguments.

#include <numeric>

#include "ImageTestSupport.h"

namespace {

class ImageFromPixels : public ImageTest
{
};

std::vector<unsigned char> Pattern(size_t count)
{
    std::vector<unsigned char> bytes(count);
    std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(7));
    return bytes;
}

TEST_F(ImageFromPixels, CopiesTightlyPackedPixelsOnceForTheEngine)
{
    struct Case
    {
        kzr_image_format format;
        kzr_image_desc desc;
        uint64_t bytes;
    };
    const Case cases[] = {
        // Pitches are ignored and a depth of 0 counts as 1.
        {{3, KZR_COMPONENT_TYPE_FLOAT32}, {4, 2, 0, 1, 999}, 96},
        {{4, KZR_COMPONENT_TYPE_UINT8}, {2, 2, 3, 0, 0}, 48},
        {{1, KZR_COMPONENT_TYPE_FLOAT16}, {5, 1, 1, 0, 0}, 10},
        // Any other component type counts 4 bytes and is stored unchanged.
        {{2, 7}, {2, 1, 0, 0, 0}, 16},
    };
    KeepPixelsOnCreation();
    for (const Case& c : cases) {
        std::vector<unsigned char> host = Pattern(c.bytes + 32); // more than the image needs
        const std::vector<unsigned char> original(host.begin(), host.begin() + c.bytes);
        kzr_image_t image = nullptr;
        ASSERT_EQ(kzrContextCreateImage(context, c.format, &c.desc, host.data(), &image), KZR_SUCCESS);
        ASSERT_NE(image, nullptr);
        std::fill(host.begin(), host.end(), 0); // the engine holds a copy, not the host's memory

        EXPECT_EQ(Kept(image), original) << c.bytes;
        EXPECT_EQ(Prop<SGUInt64>(image, KZR_IMAGE_DATA_SIZEBYTE), c.bytes);
        EXPECT_EQ(Prop<kzr_image_format>(image, KZR_IMAGE_FORMAT).type, c.format.type);
        EXPECT_EQ(Prop<kzr_image_format>(image, KZR_IMAGE_FORMAT).num_components, c.format.num_components);
        EXPECT_EQ(std::memcmp(&Prop<kzr_image_desc>(image, KZR_IMAGE_DESC), &c.desc, sizeof c.desc), 0);
        // The core let go of the pixels once the engine had seen them.
        EXPECT_EQ(Prop<SGByteArray>(image, KZR_IMAGE_DATA), nullptr);
        EXPECT_EQ(kept[N(image)].first.use_count(), 1);
    }
    EXPECT_EQ(ListedImages(), 4u);
}

TEST_F(ImageFromPixels, WithoutPixelsMakesAnEmptyImage)
{
    KeepPixelsOnCreation();
    const kzr_image_desc desc{8, 4, 0, 32, 0};
    kzr_image_t withDesc = nullptr;
    ASSERT_EQ(kzrContextCreateImage(context, {4, KZR_COMPONENT_TYPE_UINT8}, &desc, nullptr, &withDesc), KZR_SUCCESS);
    EXPECT_EQ(Prop<SGUInt64>(withDesc, KZR_IMAGE_DATA_SIZEBYTE), 0u);
    EXPECT_EQ(Prop<kzr_image_desc>(withDesc, KZR_IMAGE_DESC).image_width, 8u);
    EXPECT_EQ(kept[N(withDesc)].first, nullptr);

    // Neither pixels nor a description: the template's zero description stays.
    kzr_image_t bare = nullptr;
    ASSERT_EQ(kzrContextCreateImage(context, {1, KZR_COMPONENT_TYPE_FLOAT32}, nullptr, nullptr, &bare), KZR_SUCCESS);
    EXPECT_EQ(Prop<kzr_image_desc>(bare, KZR_IMAGE_DESC).image_width, 0u);
    EXPECT_EQ(Prop<kzr_image_format>(bare, KZR_IMAGE_FORMAT).type, unsigned(KZR_COMPONENT_TYPE_FLOAT32));
}

TEST_F(ImageFromPixels, EngineSeesTheFinishedNodeOnly)
{
    const unsigned char pixels[4] = {1, 2, 3, 4};
    const kzr_image_desc desc{1, 1, 0, 0, 0};
    const size_t before = engineA.GetLogCount();
    kzr_image_t image = nullptr;
    ASSERT_EQ(kzrContextCreateImage(context, {4, KZR_COMPONENT_TYPE_UINT8}, &desc, pixels, &image), KZR_SUCCESS);
    std::vector<std::string> lines;
    for (size_t i = before; i < engineA.GetLogCount(); ++i)
        lines.emplace_back(engineA.GetLogLine(i));
    EXPECT_EQ(lines, std::vector<std::string>{"A1 NodeCreated type=3 id=1002"});
    EXPECT_EQ(Prop<SGNode*>(image, KZR_NODE_CONTEXT), N(context));
}

TEST_F(ImageFromPixels, RefusedArgumentsMakeNothing)
{
    const unsigned char pixels[16] = {};
    const kzr_image_desc zeroWidth{0, 4, 1, 0, 0};
    const kzr_image_desc twoByTwo{2, 2, 0, 0, 0};
    // A size beyond 64 bits must be refused, not wrapped to a small copy.
    const kzr_image_desc huge{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};
    struct Case
    {
        kzr_image_format format;
        const kzr_image_desc* desc;
        const char* message;
    };
    const Case cases[] = {
        {{4, KZR_COMPONENT_TYPE_UINT8}, &zeroWidth, "Invalid image size"},
        {{0, KZR_COMPONENT_TYPE_UINT8}, &twoByTwo, "Invalid image size"},
        {{4, KZR_COMPONENT_TYPE_FLOAT32}, &huge, "Invalid image size"},
        {{4, KZR_COMPONENT_TYPE_UINT8}, nullptr, "null image description"},
    };
    for (const Case& c : cases) {
        kzr_image_t image = reinterpret_cast<kzr_image_t>(this);
        ExpectFailure(kzrContextCreateImage(context, c.format, c.desc, pixels, &image), KZR_ERROR_INVALID_PARAMETER,
                      c.message, "Kzr/Kaltor/image");
        EXPECT_EQ(image, nullptr);
    }
    EXPECT_TRUE(engineA.LogStartingWith("A1 NodeCreated type=3").empty());
    EXPECT_EQ(Graph().lastUniqueId, 1001u);
}

TEST_F(ImageFromPixels, ContextHandleOfAnotherKindIsRefused)
{
    kzr_camera_t camera = nullptr;
    ASSERT_EQ(kzrContextCreateCamera(context, &camera), KZR_SUCCESS);
    kzr_image_t image = reinterpret_cast<kzr_image_t>(this);
    const kzr_image_desc desc{1, 1, 0, 0, 0};
    ExpectFailure(kzrContextCreateImage(reinterpret_cast<kzr_context_t>(camera), {4, KZR_COMPONENT_TYPE_UINT8},
                                        &desc, nullptr, &image),
                  KZR_ERROR_INVALID_PARAMETER, "invalid argument type");
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(kzrContextCreateImage(nullptr, {4, KZR_COMPONENT_TYPE_UINT8}, &desc, nullptr, &image),
              KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(ImageFromPixels, EngineFailureInItsCallbackMakesNothing)
{
    engineA.SetThrow("NodeCreated", KZR_ERROR_OUT_OF_VIDEO_MEMORY, "no room for the image", 1);
    const unsigned char pixels[4] = {};
    const kzr_image_desc desc{1, 1, 0, 0, 0};
    kzr_image_t image = nullptr;
    ExpectFailure(kzrContextCreateImage(context, {4, KZR_COMPONENT_TYPE_UINT8}, &desc, pixels, &image),
                  KZR_ERROR_OUT_OF_VIDEO_MEMORY, "no room for the image");
    EXPECT_EQ(image, nullptr);
}

} // namespace
