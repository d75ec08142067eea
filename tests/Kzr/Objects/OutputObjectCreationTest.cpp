// Creation of frame buffers (in memory and on OpenGL textures), compositing
// nodes, lookup tables and post effects: the values each is born with, the
// engine's clear and the refused post-effect types.

#include <cstring>

#include "ObjectsTestSupport.h"

namespace {

using OutputCreationTest = ObjectsTest;

// Asks the node for the key itself and reads no value, so it also suits keys that an object may
// lack. The handle is cast to a node as it stands, so it has to be a live, non-null one.
bool Has(const void* handle, uint32_t key)
{
    return static_cast<SGNode*>(const_cast<void*>(handle))->properties.HasProperty(key);
}

TEST_F(OutputCreationTest, FrameBufferKeepsFormatAndSizeAndIsClearedOnce)
{
    const kzr_framebuffer_format format{3, KZR_COMPONENT_TYPE_FLOAT32};
    // A width of 0 is deliberate input: the call accepts it and stores it unchanged, next to a
    // height of 480.
    const kzr_framebuffer_desc desc{0, 480};
    kzr_framebuffer_t fb = nullptr;
    ASSERT_EQ(kzrContextCreateFrameBuffer(context, format, &desc, &fb), KZR_SUCCESS);
    const kzr_framebuffer_format stored = Prop<kzr_framebuffer_format>(fb, KZR_FRAMEBUFFER_FORMAT);
    EXPECT_EQ(stored.num_components, 3u);
    EXPECT_EQ(stored.type, KZR_COMPONENT_TYPE_FLOAT32);
    EXPECT_EQ(Prop<kzr_framebuffer_desc>(fb, KZR_FRAMEBUFFER_DESC).fb_width, 0u);
    EXPECT_EQ(Prop<kzr_framebuffer_desc>(fb, KZR_FRAMEBUFFER_DESC).fb_height, 480u);
    EXPECT_TRUE(Has(fb, KZR_CONTEXT_ACTIVE_PLUGIN));
    // Announced first, then cleared, exactly once.
    EXPECT_EQ(engineA.LogStartingWith("A1 NodeCreated").size(), 1u);
    // The context's own node holds id 1001, so the first object created after it gets 1002. The
    // whole list is compared, so a second clear would fail here too.
    EXPECT_EQ(engineA.LogStartingWith("A1 FrameBufferClear"), std::vector<std::string>{"A1 FrameBufferClear fb=1002"});
    // With one creation message in the log, finding the clear as the last entry proves that the
    // engine heard of the node before it was asked to clear it.
    const std::vector<std::string> log = engineA.Log();
    EXPECT_EQ(log.back(), "A1 FrameBufferClear fb=1002");
}

TEST_F(OutputCreationTest, FailedClearKeepsTheFrameBufferAndItsHandle)
{
    // The clear runs after the node has joined the graph, so an engine error at that point cannot
    // undo the creation. The caller gets the error code and a valid handle together, and must not
    // take the failure to mean that nothing was made.
    engineA.SetThrow("FrameBufferClear", KZR_ERROR_OUT_OF_VIDEO_MEMORY, "no room", 1);
    const kzr_framebuffer_desc desc{4, 4};
    kzr_framebuffer_t fb = nullptr;
    EXPECT_EQ(kzrContextCreateFrameBuffer(context, {4, KZR_COMPONENT_TYPE_FLOAT32}, &desc, &fb),
              KZR_ERROR_OUT_OF_VIDEO_MEMORY);
    ASSERT_NE(fb, nullptr);
    EXPECT_TRUE(Graph()->Contains(N(fb)));
    EXPECT_EQ(LastMessage(), "no room");
}

TEST_F(OutputCreationTest, NullFrameBufferSizeIsRefusedBeforeAnyNode)
{
    // Starts as a non-null dummy, so the null expected below has to be written by the refusing
    // call.
    kzr_framebuffer_t fb = reinterpret_cast<kzr_framebuffer_t>(0x1);
    EXPECT_EQ(kzrContextCreateFrameBuffer(context, {4, KZR_COMPONENT_TYPE_FLOAT32}, nullptr, &fb),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(fb, nullptr);
    // The one node is the context. The last id is still 1001, so the refusal came before an id was
    // handed out, not after a node was made and removed again.
    EXPECT_EQ(Graph()->NodeCount(), 1u);
    EXPECT_EQ(Graph()->lastUniqueId, 1001u);
}

TEST_F(OutputCreationTest, OpenGlFrameBufferStoresItsIdsOnly)
{
    kzr_framebuffer_t fb = nullptr;
    // The mip level of -2 is kept and read back as a signed number; creation does not refuse a
    // negative level.
    ASSERT_EQ(kzrContextCreateFramebufferFromGLTexture2D(context, 0x0DE1, -2, 77, &fb), KZR_SUCCESS);
    EXPECT_EQ(Prop<SGUInt>(fb, KZR_FRAMEBUFFER_GL_TARGET), 0x0DE1u);
    EXPECT_EQ(Prop<SGInt>(fb, KZR_FRAMEBUFFER_GL_MIPLEVEL), -2);
    EXPECT_EQ(Prop<SGUInt>(fb, KZR_FRAMEBUFFER_GL_TEXTURE), 77u);
    EXPECT_EQ(Prop<kzr_framebuffer_desc>(fb, KZR_FRAMEBUFFER_DESC).fb_width, 0u); // schema default
    // Here a texture-backed frame buffer parts from one in memory: it carries no active-plugin
    // property, and the engine is not asked to clear it.
    EXPECT_FALSE(Has(fb, KZR_CONTEXT_ACTIVE_PLUGIN));
    EXPECT_TRUE(Has(fb, KZR_NODE_SCENE_GRAPH));
    EXPECT_TRUE(engineA.LogStartingWith("A1 FrameBufferClear").empty());
}

TEST_F(OutputCreationTest, CompositeInputsByType)
{
    kzr_composite_t arithmetic = nullptr, aces = nullptr, constant = nullptr, unknown = nullptr, lut = nullptr;
    ASSERT_EQ(kzrContextCreateComposite(context, KZR_COMPOSITE_ARITHMETIC, &arithmetic), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateComposite(context, KZR_COMPOSITE_TONEMAP_ACES, &aces), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateComposite(context, KZR_COMPOSITE_CONSTANT, &constant), KZR_SUCCESS);
    // An unknown composite type is accepted and stored as 99, whereas an unknown post-effect type
    // is refused.
    ASSERT_EQ(kzrContextCreateComposite(context, static_cast<kzr_composite_type>(99), &unknown), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateComposite(context, KZR_COMPOSITE_LUT, &lut), KZR_SUCCESS);

    EXPECT_EQ(Prop<SGNode*>(arithmetic, 9), nullptr);
    EXPECT_EQ(Prop<SGNode*>(arithmetic, 10), nullptr);
    EXPECT_EQ(Prop<kzr_material_node_arithmetic_operation>(arithmetic, 11), 0);
    EXPECT_EQ(Prop<kzr_composite_type>(arithmetic, KZR_COMPOSITE_TYPE), KZR_COMPOSITE_ARITHMETIC);
    EXPECT_EQ(Prop<Kaltor::float3>(constant, 5), Kaltor::float3(0, 0, 0, 0));
    EXPECT_EQ(Prop<SGNode*>(lut, 13), nullptr);
    EXPECT_EQ(Prop<SGNode*>(lut, 14), nullptr);
    EXPECT_EQ(static_cast<uint32_t>(Prop<kzr_composite_type>(unknown, KZR_COMPOSITE_TYPE)), 99u);

    // No input keys (2 to 14) beyond the type's own.
    const size_t plain = N(aces)->properties.Size();
    // The ACES node has no inputs of its own, so its property count serves as the baseline.
    // Arithmetic adds keys 9, 10 and 11, hence plain + 3; constant adds key 5, hence plain + 1;
    // the unknown type adds nothing.
    EXPECT_EQ(N(unknown)->properties.Size(), plain);
    EXPECT_EQ(N(arithmetic)->properties.Size(), plain + 3);
    EXPECT_EQ(N(constant)->properties.Size(), plain + 1);
    for (uint32_t key = 2; key <= 14; ++key)
        EXPECT_FALSE(Has(aces, key)) << key;
    EXPECT_TRUE(Has(aces, KZR_CONTEXT_ACTIVE_PLUGIN));
}

TEST_F(OutputCreationTest, PostEffectParametersByType)
{
    kzr_post_effect_t balance = nullptr, bloom = nullptr, simple = nullptr, tone = nullptr;
    ASSERT_EQ(kzrContextCreatePostEffect(context, KZR_POST_EFFECT_WHITE_BALANCE, &balance), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreatePostEffect(context, KZR_POST_EFFECT_BLOOM, &bloom), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreatePostEffect(context, KZR_POST_EFFECT_SIMPLE_TONEMAP, &simple), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreatePostEffect(context, KZR_POST_EFFECT_TONE_MAP, &tone), KZR_SUCCESS);

    EXPECT_EQ(Prop<SGUInt>(balance, 4), 1u);
    EXPECT_EQ(Prop<float>(balance, 5), 6500.0f);
    EXPECT_EQ(Prop<float>(bloom, 9), 0.1f);
    EXPECT_EQ(Prop<float>(bloom, 10), 1.0f);
    EXPECT_EQ(Prop<float>(bloom, 11), 0.1f);
    EXPECT_EQ(Prop<float>(simple, 6), 0.0f);
    EXPECT_EQ(Prop<float>(simple, 7), 1.0f);
    EXPECT_EQ(Prop<SGUInt>(simple, 8), 0u);
    EXPECT_EQ(Prop<kzr_post_effect_type>(bloom, KZR_POST_EFFECT_TYPE), KZR_POST_EFFECT_BLOOM);
    // White balance brings keys 4 and 5. A tone-map effect is smaller by exactly those two, so it
    // has no parameters of its own.
    EXPECT_EQ(N(tone)->properties.Size() + 2, N(balance)->properties.Size());
    for (kzr_post_effect_t effect : {balance, bloom, simple, tone})
        EXPECT_FALSE(Has(effect, KZR_CONTEXT_ACTIVE_PLUGIN));

    // Creating does not attach.
    kzr_uint attached = 9;
    // The counter starts at 9, so the 0 below must come from the call.
    ASSERT_EQ(kzrContextGetAttachedPostEffectCount(context, &attached), KZR_SUCCESS);
    EXPECT_EQ(attached, 0u);
}

TEST_F(OutputCreationTest, RefusedPostEffectTypeLeavesEngineNotificationsWorking)
{
    // The second value has its top bit set and turns negative if read as a signed 32-bit number,
    // so a signed check against an upper bound alone would let it through.
    for (uint32_t type : {6u, 0x80000000u}) {
        kzr_post_effect_t effect = reinterpret_cast<kzr_post_effect_t>(0x1);
        EXPECT_EQ(kzrContextCreatePostEffect(context, static_cast<kzr_post_effect_type>(type), &effect),
                  KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(effect, nullptr);
        EXPECT_EQ(LastMessage(), "Invalid material type");
    }
    EXPECT_EQ(Graph()->NodeCount(), 1u);

    // Creating a camera shows two things about the refusals above: they used up no id, as the
    // camera gets 1002, and they left creation messages switched on without sending one of their
    // own.
    kzr_camera_t camera = MakeCamera();
    EXPECT_EQ(engineA.LogStartingWith("A1 NodeCreated"), std::vector<std::string>{"A1 NodeCreated type=2 id=1002"});
    ASSERT_EQ(kzrCameraSetFStop(camera, 2.8f), KZR_SUCCESS);
    // Property changes must still reach the engine as well, once per set.
    EXPECT_EQ(engineA.LogStartingWith("A1 PropertyChanged type=2").size(), 1u);
}

TEST_F(OutputCreationTest, LookupTablesKeepPathOrTextUnread)
{
    kzr_lut_t fromFile = nullptr, fromText = nullptr;
    // No file exists at this path, yet creation succeeds: the path is stored and not opened.
    ASSERT_EQ(kzrContextCreateLUTFromFile(context, "/nonexistent/table.cube", &fromFile), KZR_SUCCESS);
    EXPECT_EQ(Prop<SGString>(fromFile, KZR_LUT_FILENAME), "/nonexistent/table.cube");
    EXPECT_EQ(Prop<SGString>(fromFile, KZR_LUT_DATA), "");

    // The text announces a table of size 2, which in the cube format calls for 2 x 2 x 2 = 8 rows,
    // and gives none. It is accepted because the text is not parsed here.
    ASSERT_EQ(kzrContextCreateLUTFromData(context, "LUT_3D_SIZE 2\n", &fromText), KZR_SUCCESS);
    EXPECT_EQ(Prop<SGString>(fromText, KZR_LUT_FILENAME), "");
    EXPECT_EQ(Prop<SGString>(fromText, KZR_LUT_DATA), "LUT_3D_SIZE 2\n");
    EXPECT_TRUE(Has(fromText, KZR_CONTEXT_ACTIVE_PLUGIN));

    kzr_lut_t refused = reinterpret_cast<kzr_lut_t>(0x1);
    EXPECT_EQ(kzrContextCreateLUTFromFile(context, nullptr, &refused), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(kzrContextCreateLUTFromData(context, nullptr, &refused), KZR_ERROR_INVALID_PARAMETER);
    // The context and the two tables make three; neither refused call left a node behind.
    EXPECT_EQ(Graph()->NodeCount(), 3u);
}

} // namespace
