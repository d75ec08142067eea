// The image query and the image setters: defaults, sizes, the internal keys,
// the engine's answers, and values stored exactly as given.

#include <bit>
#include <cmath>
#include <limits>
#include <mutex>

#include "ImageTestSupport.h"

namespace {

// Queries and changes one image, made without pixels before each test. Reading takes two steps:
// SizeOf asks for the size with a null buffer, Query then passes a buffer of exactly that size,
// and QueryValue turns the bytes into a value. The engine is asked first, and the node's stored
// property answers only if the engine has nothing for the key. The setter tests read values back
// through Query and also check the dirty flag and the recorded change. Tests that need pixels put
// another image into the shared handle, which the helpers then use.
class ImageInterface : public ImageTest
{
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        // The image is 2 x 2 with four 8-bit channels but gets a null pixel pointer, so its stored
        // byte size is 0. It needs the context that the base SetUp creates.
        image = MemoryImage();
        ASSERT_NE(image, nullptr);
    }

    // The size the query reports, with a null buffer.
    size_t SizeOf(uint32_t key)
    {
        // The odd starting value makes it visible if a successful call leaves the size unwritten.
        size_t size = 12345;
        EXPECT_EQ(kzrImageGetInfo(image, key, 0, nullptr, &size), KZR_SUCCESS) << std::hex << key;
        return size;
    }

    // The bytes the query writes for `key`, into a buffer of exactly its size.
    std::vector<unsigned char> Query(uint32_t key)
    {
        const size_t size = SizeOf(key);
        // The filler byte shows up in comparisons if the query reports success but writes too
        // little.
        std::vector<unsigned char> bytes(size, 0xEE);
        size_t written = 0;
        EXPECT_EQ(kzrImageGetInfo(image, key, bytes.size(), bytes.data(), &written), KZR_SUCCESS)
            << std::hex << key << " " << LastError(owner);
        EXPECT_EQ(written, size);
        return bytes;
    }

    // T must be trivially copyable, because its bytes are filled in directly.
    template <class T>
    T QueryValue(uint32_t key)
    {
        const std::vector<unsigned char> bytes = Query(key);
        T value{};
        EXPECT_EQ(bytes.size(), sizeof(T));
        // A size mismatch is only recorded above, so the copy is limited to the smaller size and
        // cannot run past either side. What is missing stays zero.
        std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof(T)));
        return value;
    }

    // A test may replace this handle without deleting the old image, because TearDown deletes
    // every node in the graph except the context.
    kzr_image_t image = nullptr;
};

// A number a host may pass for an enumeration, including numbers the
// enumeration does not name.
template <class Enum>
Enum AsEnum(uint32_t value)
{
    // The bits are copied because casting a number outside the range of an enumeration without a
    // fixed underlying type is undefined. Enum must not be larger than 4 bytes, or the copy would
    // read past value.
    Enum e;
    std::memcpy(&e, &value, sizeof e);
    return e;
}

// This also takes arrays: for uint64_t[2], T is the whole array and the result has 16 bytes.
template <class T>
std::vector<unsigned char> BytesOf(const T& value)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    return std::vector<unsigned char>(p, p + sizeof(T));
}

TEST_F(ImageInterface, FreshImageReportsTheDefaults)
{
    EXPECT_EQ(QueryValue<uint32_t>(KZR_IMAGE_WRAP), 1u);
    EXPECT_EQ(QueryValue<uint32_t>(KZR_IMAGE_FILTER), 2u);
    EXPECT_EQ(QueryValue<float>(KZR_IMAGE_GAMMA), -1.0f);
    EXPECT_EQ(QueryValue<int32_t>(KZR_IMAGE_MIPMAP_ENABLED), 0);
    EXPECT_EQ(QueryValue<uint32_t>(KZR_IMAGE_MIP_LEVEL_COUNT), 1u);
    EXPECT_EQ(QueryValue<float>(KZR_IMAGE_FILE_GAMMA), -1.0f);
    EXPECT_EQ(QueryValue<uint32_t>(KZR_OBJECT_UNIQUE_ID), 1002u);
    // The size counts the pixels handed over, not those described: the image is 2 x 2, yet no data
    // was given.
    EXPECT_EQ(QueryValue<uint64_t>(KZR_IMAGE_DATA_SIZEBYTE), 0u);
    // An empty string is still one byte long, its terminator.
    EXPECT_EQ(Query(KZR_IMAGE_OCIO_COLORSPACE), std::vector<unsigned char>{0});
    EXPECT_EQ(Query(KZR_OBJECT_NAME), std::vector<unsigned char>{0});
    const uint64_t emptyTiles[2] = {100, 0};
    EXPECT_EQ(Query(KZR_IMAGE_UDIM), BytesOf(emptyTiles));
    const kzr_image_format format = QueryValue<kzr_image_format>(KZR_IMAGE_FORMAT);
    EXPECT_EQ(format.num_components, 4u);
    EXPECT_EQ(format.type, unsigned(KZR_COMPONENT_TYPE_UINT8));
    EXPECT_EQ(QueryValue<kzr_image_desc>(KZR_IMAGE_DESC).image_height, 2u);
}

TEST_F(ImageInterface, SizeQueriesCoverEveryKeyTheImageHolds)
{
    // The sizes are those of this image: 0 for the pixels because none were given, and 1 for the
    // empty strings because the terminator counts.
    const std::pair<uint32_t, size_t> sizes[] = {
        {KZR_IMAGE_FORMAT, 8},          {KZR_IMAGE_DESC, 20},          {KZR_IMAGE_DATA, 0},
        {KZR_IMAGE_DATA_SIZEBYTE, 8},   {KZR_IMAGE_WRAP, 4},           {KZR_IMAGE_FILTER, 4},
        {KZR_IMAGE_GAMMA, 4},           {KZR_IMAGE_MIPMAP_ENABLED, 4}, {KZR_IMAGE_MIP_LEVEL_COUNT, 4},
        {KZR_IMAGE_FILE_GAMMA, 4},      {KZR_IMAGE_UDIM, 16},          {KZR_IMAGE_OCIO_COLORSPACE, 1},
        {KZR_IMAGE_NAME, 1},            {KZR_IMAGE_UNIQUE_ID, 4},
        // Internal keys are sized too.
        {KZR_OBJECT_CUSTOM_PTR, 8},     {KZR_NODE_CONTEXT, 8},         {KZR_NODE_IMAGE_COMPRESSED_FORMAT, 4},
        {KZR_NODE_SCENE_GRAPH, 16},     {KZR_CONTEXT_ACTIVE_PLUGIN, 16},
    };
    for (const auto& [key, size] : sizes)
        EXPECT_EQ(SizeOf(key), size) << std::hex << key;

    // The pixel size is the stored byte size, whatever the node still holds.
    const unsigned char pixels[12] = {};
    const kzr_image_desc desc{3, 1, 0, 0, 0};
    // This replaces the fixture's image, so SizeOf and Query now work on the new one. Its size is
    // 3 x 1 pixels x 1 channel x 4 bytes = 12.
    ASSERT_EQ(kzrContextCreateImage(context, {1, KZR_COMPONENT_TYPE_FLOAT32}, &desc, pixels, &image), KZR_SUCCESS);
    EXPECT_EQ(SizeOf(KZR_IMAGE_DATA), 12u);
    ASSERT_EQ(kzrObjectSetName(image, "brick"), KZR_SUCCESS);
    EXPECT_EQ(SizeOf(KZR_OBJECT_NAME), 6u);
    EXPECT_EQ(Query(KZR_OBJECT_NAME), (std::vector<unsigned char>{'b', 'r', 'i', 'c', 'k', 0}));
}

TEST_F(ImageInterface, InternalKeysAreSizedButNotReturned)
{
    for (uint32_t key : {KZR_OBJECT_CUSTOM_PTR, KZR_NODE_CONTEXT, KZR_NODE_IMAGE_COMPRESSED_FORMAT,
                         KZR_NODE_SCENE_GRAPH, KZR_CONTEXT_ACTIVE_PLUGIN}) {
        // 32 bytes are more than any of these keys needs, so the refusal cannot come from a short
        // buffer.
        unsigned char buffer[32];
        std::memset(buffer, 0xEE, sizeof buffer);
        size_t written = 777;
        EXPECT_EQ(kzrImageGetInfo(image, key, sizeof buffer, buffer, &written), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "Invalid image info requested") << std::hex << key;
        EXPECT_NE(LastError(owner).find("FILE=Kzr/Kaltor/image "), std::string::npos);
        EXPECT_EQ(written, 777u);
        EXPECT_EQ(buffer[0], 0xEE);
    }
}

TEST_F(ImageInterface, KeyTheImageLacksIsNotFound)
{
    size_t written = 777;
    unsigned char buffer[8];
    EXPECT_EQ(kzrImageGetInfo(image, 0x300, 0, nullptr, &written), KZR_ERROR_UNSUPPORTED);
    // This compares the whole text, not only the message part: this error carries no source
    // decoration, unlike those that LastMessage has to cut.
    EXPECT_EQ(LastError(owner), "Property not found");
    EXPECT_EQ(kzrImageGetInfo(image, 0x300, sizeof buffer, buffer, &written), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(written, 777u);
}

TEST_F(ImageInterface, ShortBufferFailsWithAnEmptyMessageAndWritesNothing)
{
    ASSERT_EQ(kzrImageSetWrap(image, KZR_IMAGE_WRAP_TYPE_CLAMP_TO_EDGE), KZR_SUCCESS);
    // The buffer is one byte short of the 4 that the wrap mode needs.
    unsigned char buffer[3] = {0xEE, 0xEE, 0xEE};
    size_t written = 777;
    EXPECT_EQ(kzrImageGetInfo(image, KZR_IMAGE_WRAP, sizeof buffer, buffer, &written), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    // rfind with position 0 tests for a prefix. The message is empty, so the decoration begins at
    // the very first character.
    EXPECT_EQ(LastError(owner).rfind("  //// OBEXCEPTION : FILE=Kzr/Kaltor/image LINE=", 0), 0u) << LastError(owner);
    EXPECT_EQ(written, 777u);
    EXPECT_EQ(buffer[0], 0xEE);
    // The tile list is 16 bytes even when empty.
    uint64_t tiles[1];
    EXPECT_EQ(kzrImageGetInfo(image, KZR_IMAGE_UDIM, sizeof tiles, tiles, nullptr), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(ImageInterface, EngineAnswersFirst)
{
    // The node's own wrap mode has 4 bytes and this value has 16, so the size alone tells which of
    // the two answered.
    const uint64_t engineValue[2] = {0x1122334455667788u, 42};
    engineA.SetNodeInfo(KZR_IMAGE_WRAP, engineValue, sizeof engineValue);

    // A size query asks the engine for the size only.
    EXPECT_EQ(SizeOf(KZR_IMAGE_WRAP), 16u);
    // The space after the name keeps entries with a longer name, such as GetNodeInfoSize, out of
    // the match.
    EXPECT_TRUE(engineA.LogStartingWith("A1 GetNodeInfo ").empty());

    EXPECT_EQ(Query(KZR_IMAGE_WRAP), BytesOf(engineValue));
    // Query makes two calls but the value is fetched once, because the first of them asks only for
    // the size.
    EXPECT_EQ(engineA.LogStartingWith("A1 GetNodeInfo "),
              std::vector<std::string>{"A1 GetNodeInfo node=1002 key=0x305 size=16"});

    // A short buffer fails after the engine's size was reported.
    unsigned char buffer[8];
    size_t written = 0;
    EXPECT_EQ(kzrImageGetInfo(image, KZR_IMAGE_WRAP, sizeof buffer, buffer, &written), KZR_ERROR_INVALID_PARAMETER);
    // When the engine answers, the needed size is written even though the call fails. For a value
    // held by the node, a short buffer leaves the size untouched.
    EXPECT_EQ(written, 16u);
    EXPECT_EQ(LastMessage(), "");

    // The engine may answer keys the image does not hold.
    engineA.SetNodeInfo(0x300, engineValue, 4);
    // Without the engine's answer this key fails with "Property not found".
    EXPECT_EQ(SizeOf(0x300), 4u);

    // Engine failures are the query's failures.
    engineA.SetThrow("GetNodeInfoSize", KZR_ERROR_INTERNAL_ERROR, "engine lost the image", 1);
    // The node does hold a filter, but an engine error ends the query instead of falling back to
    // the stored value.
    EXPECT_EQ(kzrImageGetInfo(image, KZR_IMAGE_FILTER, 0, nullptr, &written), KZR_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(LastMessage(), "engine lost the image");
}

TEST_F(ImageInterface, PixelsAreReadBackFromTheEngine)
{
    const unsigned char pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const kzr_image_desc desc{2, 1, 0, 0, 0};
    ASSERT_EQ(kzrContextCreateImage(context, {4, KZR_COMPONENT_TYPE_UINT8}, &desc, pixels, &image), KZR_SUCCESS);
    // These bytes differ from the ones given at creation, so the result shows which copy was
    // returned. The length is the same, 2 x 1 x 4 = 8.
    const unsigned char fromEngine[8] = {9, 9, 9, 9, 8, 8, 8, 8};
    engineA.SetPixelData(fromEngine, sizeof fromEngine);
    EXPECT_EQ(Query(KZR_IMAGE_DATA), std::vector<unsigned char>(fromEngine, fromEngine + 8));
    // The single entry shows that asking for the size does not fetch the pixels. The id is 1003
    // because the fixture's image took 1002.
    EXPECT_EQ(engineA.LogStartingWith("A1 GetImageData"), std::vector<std::string>{"A1 GetImageData image=1003"});
}

TEST_F(ImageInterface, QueryWithoutAnEngineFails)
{
    SGRendererHolder empty;
    {
        std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
        empty = std::make_shared<ObRendererEncalps>(99);
    }
    // The engine is kept in a local holder so that it can be put back at the end, before TearDown
    // deletes the nodes.
    SGRendererHolder engine = std::exchange(Get<SGRendererHolder>(owner, KZR_CONTEXT_ACTIVE_PLUGIN), empty);
    size_t written = 777;
    // Even a plain size query fails, although the node holds the wrap mode: the stored value is
    // not used when there is no engine to ask first.
    EXPECT_EQ(kzrImageGetInfo(image, KZR_IMAGE_WRAP, 0, nullptr, &written), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "no renderer");
    EXPECT_EQ(written, 777u);
    Get<SGRendererHolder>(owner, KZR_CONTEXT_ACTIVE_PLUGIN) = engine;
}

TEST_F(ImageInterface, SettersStoreEveryValueUnchangedAndNotify)
{
    RecordChanges();
    // This NaN carries extra bits, so the test notices if it is replaced by another NaN. NaN never
    // equals itself, which is why the expected values are compared as bytes.
    const float nan = std::bit_cast<float>(uint32_t{0x7FC01234});
    struct Case
    {
        uint32_t key;
        std::function<kzr_status()> set;
        std::vector<unsigned char> expected;
    };
    // The cases run in order on one image, so each must overwrite what the one before it stored:
    // the empty colour space, for example, has to clear "ACES - ACEScg". Numbers that no
    // enumerator names, the mipmap flag -5 and the sign of -0.0f must come back as given, not
    // clamped or normalised.
    const Case cases[] = {
        {KZR_IMAGE_WRAP, [&] { return kzrImageSetWrap(image, AsEnum<kzr_image_wrap_type>(4)); }, BytesOf(uint32_t{4})},
        {KZR_IMAGE_WRAP, [&] { return kzrImageSetWrap(image, AsEnum<kzr_image_wrap_type>(99)); }, BytesOf(uint32_t{99})},
        {KZR_IMAGE_FILTER, [&] { return kzrImageSetFilter(image, KZR_IMAGE_FILTER_TYPE_NEAREST); }, BytesOf(uint32_t{1})},
        {KZR_IMAGE_FILTER, [&] { return kzrImageSetFilter(image, AsEnum<kzr_image_filter_type>(77)); }, BytesOf(uint32_t{77})},
        {KZR_IMAGE_GAMMA, [&] { return kzrImageSetGamma(image, nan); }, BytesOf(nan)},
        {KZR_IMAGE_GAMMA, [&] { return kzrImageSetGamma(image, -std::numeric_limits<float>::infinity()); },
         BytesOf(-std::numeric_limits<float>::infinity())},
        {KZR_IMAGE_GAMMA, [&] { return kzrImageSetGamma(image, -0.0f); }, BytesOf(-0.0f)},
        {KZR_IMAGE_MIPMAP_ENABLED, [&] { return kzrImageSetMipmapEnabled(image, -5); }, BytesOf(int32_t{-5})},
        {KZR_IMAGE_OCIO_COLORSPACE, [&] { return kzrImageSetOcioColorspace(image, "ACES - ACEScg"); },
         std::vector<unsigned char>{'A', 'C', 'E', 'S', ' ', '-', ' ', 'A', 'C', 'E', 'S', 'c', 'g', 0}},
        {KZR_IMAGE_OCIO_COLORSPACE, [&] { return kzrImageSetOcioColorspace(image, ""); },
         std::vector<unsigned char>{0}},
    };
    for (const Case& c : cases) {
        changes.clear();
        // The flag and the change list are reset before each setter, so what is found afterwards
        // was caused by that setter alone.
        N(image)->properties.GetIProperty(c.key).ClearDirty();
        ASSERT_EQ(c.set(), KZR_SUCCESS) << std::hex << c.key;
        EXPECT_EQ(Query(c.key), c.expected) << std::hex << c.key;
        EXPECT_TRUE(N(image)->properties.GetIProperty(c.key).IsDirty());
        // This must stop the test on failure, because the next lines read the first element.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].key, c.key);
        EXPECT_EQ(changes[0].data, nullptr);
    }
    // The engine hears of each set exactly once, 10 in all for the 10 cases, and the queries in
    // between add no notification.
    EXPECT_EQ(engineA.LogStartingWith("A1 PropertyChanged type=3").size(), std::size(cases));
}

TEST_F(ImageInterface, RefusedSetterChangesNothing)
{
    RecordChanges();
    kzr_camera_t camera = nullptr;
    ASSERT_EQ(kzrContextCreateCamera(context, &camera), KZR_SUCCESS);
    // The camera is a live object of the wrong type, so the calls have to check the node's type
    // and not merely whether the handle exists.
    kzr_image_t notAnImage = reinterpret_cast<kzr_image_t>(camera);
    const std::function<kzr_status(kzr_image_t)> setters[] = {
        [](kzr_image_t i) { return kzrImageSetWrap(i, KZR_IMAGE_WRAP_TYPE_CLAMP_ONE); },
        [](kzr_image_t i) { return kzrImageSetFilter(i, KZR_IMAGE_FILTER_TYPE_NEAREST); },
        [](kzr_image_t i) { return kzrImageSetGamma(i, 2.2f); },
        [](kzr_image_t i) { return kzrImageSetMipmapEnabled(i, 1); },
        [](kzr_image_t i) { return kzrImageSetOcioColorspace(i, "sRGB"); },
        [](kzr_image_t i) { return kzrImageSetUDIM(i, 1001, nullptr); },
        [](kzr_image_t i) {
            size_t size = 0;
            return kzrImageGetInfo(i, KZR_IMAGE_WRAP, 0, nullptr, &size);
        },
    };
    for (const auto& set : setters) {
        EXPECT_EQ(set(notAnImage), KZR_ERROR_INVALID_PARAMETER);
        // The message is read before the null call below, which fails as well and may replace the
        // last error.
        EXPECT_EQ(LastMessage(), "invalid argument type");
        EXPECT_EQ(set(nullptr), KZR_ERROR_INVALID_PARAMETER);
    }
    // A null name is refused, whereas an empty one is a valid value that the setter stores.
    EXPECT_EQ(kzrImageSetOcioColorspace(image, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null colorspace");
    EXPECT_EQ(Prop<SGString>(image, KZR_IMAGE_OCIO_COLORSPACE), "");
    // None of the refused calls may report a change of an image, since a listener would then react
    // to a value that was never stored.
    EXPECT_TRUE(changes.empty());
}

} // namespace
