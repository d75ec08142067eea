// Rendering and context operations: forwarding to the active engine with the
// exact arguments, AOV bindings and post-effect attachment with their change
// records, scene, active engine, light path expression and function look-up.

#include "KzrTestSupport.h"

#include <dlfcn.h>

#include <ChangeRecords.h>

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

template <class Handle>
Handle As(SGNode* node)
{
    return reinterpret_cast<Handle>(node);
}

// What the change notifications of one key carried, as seen by a listener
// the test appends to the context's graph.
struct ChangeLog
{
    std::vector<kzr_aov> aovs;
    std::vector<PostEffectListChange> effects;
    std::vector<void*> scenes;
    int toneMapping = 0;

    void Listen(KzrContext* context)
    {
        SGraph::Callback callback;
        callback.onProperty = [this](SGNode*, const uint32_t& key, void* data) {
            if (key == KZR_CONTEXT_AOV_MAP)
                aovs.push_back(*static_cast<kzr_aov*>(data));
            else if (key == KZR_CONTEXT_POST_EFFECT_LIST)
                effects.push_back(*static_cast<PostEffectListChange*>(data));
            else if (key == KZR_CONTEXT_SCENE)
                scenes.push_back(data);
            else if (key == KZR_CONTEXT_TONE_MAPPING_TYPE)
                ++toneMapping;
        };
        callback.nodeTypes = {NodeTypes::Context};
        context->GetContextNode()->properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH)->propertyChangedCallbacks.push_back(callback);
    }
};

} // namespace

class RenderingTest : public KzrTest
{
protected:
    void SetUp() override
    {
        KzrTest::SetUp();
        RegisterAB();
    }

    // A context of engine A whose engine declares the tone-mapping type.
    KzrContext* ToneMappedContext()
    {
        const uint32_t linear = 2;
        engineA.DeclareParameter(KZR_CONTEXT_TONE_MAPPING_TYPE, KZR_PARAMETER_TYPE_UINT, "tone mapping", &linear, 4,
                                 "");
        return CreateContext({0});
    }
};

TEST_F(RenderingTest, ForwardingReachesTheEngineWithTheExactArguments)
{
    KzrContext* context = CreateContext({0});
    ASSERT_TRUE(context);
    kzr_context_t handle = Handle(context);
    SGNode* source = MakeNode(context, NodeTypes::FrameBuffer);
    SGNode* destination = MakeNode(context, NodeTypes::FrameBuffer);
    const size_t before = engineA.GetLogCount();

    EXPECT_EQ(kzrContextRender(handle), KZR_SUCCESS);
    EXPECT_EQ(kzrContextRenderTile(handle, 1, 2, 3, 4000000000u), KZR_SUCCESS);
    EXPECT_EQ(kzrContextAbortRender(handle), KZR_SUCCESS);
    EXPECT_EQ(kzrContextClearMemory(handle), KZR_SUCCESS);
    EXPECT_EQ(kzrContextResolveFrameBuffer(handle, As<kzr_framebuffer_t>(source), As<kzr_framebuffer_t>(destination), 2),
              KZR_SUCCESS);
    EXPECT_EQ(kzrContextResolveFrameBuffer(handle, As<kzr_framebuffer_t>(destination), As<kzr_framebuffer_t>(source), 0),
              KZR_SUCCESS);
    EXPECT_EQ(kzrContextSetAOVindexLookup(handle, -3, 0.5f, 1.5f, -2.0f, 8.0f), KZR_SUCCESS);

    const std::vector<std::string> log = engineA.Log();
    const std::vector<std::string> calls(log.begin() + before, log.end());
    const std::vector<std::string> expected = {
        "A1 Render",
        "A1 RenderTile 1 2 3 4000000000",
        "A1 Abort",
        "A1 ClearMemory",
        "A1 ResolveFrameBuffer src=" + IdOf(source) + " dst=" + IdOf(destination) + " normalize=1",
        "A1 ResolveFrameBuffer src=" + IdOf(destination) + " dst=" + IdOf(source) + " normalize=0",
        "A1 SetAOVindexLookup key=-3 0.5 1.5 -2 8",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(LastError(context), "");
}

TEST_F(RenderingTest, ForwardingChecksHandlesAndNeedsAnActiveEngine)
{
    KzrContext* context = CreateContext({0});
    ASSERT_TRUE(context);
    kzr_context_t handle = Handle(context);
    SGNode* fb = MakeNode(context, NodeTypes::FrameBuffer);
    SGNode* camera = MakeNode(context, NodeTypes::Camera);

    // Null frame buffers come before type checks.
    EXPECT_EQ(kzrContextResolveFrameBuffer(As<kzr_context_t>(camera), nullptr, As<kzr_framebuffer_t>(fb), 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(context), "null object  ////"));
    EXPECT_EQ(kzrContextResolveFrameBuffer(handle, As<kzr_framebuffer_t>(fb), As<kzr_framebuffer_t>(camera), 0),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(context), "invalid argument type  ////"));
    EXPECT_EQ(kzrContextRender(As<kzr_context_t>(camera)), KZR_ERROR_INVALID_PARAMETER);

    Get<SGRendererHolder>(context, KZR_CONTEXT_ACTIVE_PLUGIN).reset();
    const size_t before = Calls(engineA).size();
    for (auto call : {kzrContextRender, kzrContextAbortRender}) {
        EXPECT_EQ(call(handle), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(StartsWith(LastError(context), "No active compute API set  ////"));
    }
    EXPECT_EQ(kzrContextRenderTile(handle, 0, 1, 0, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextSetAOVindexLookup(handle, 0, 0, 0, 0, 0), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextClearMemory(handle), KZR_ERROR_INVALID_OBJECT);
    EXPECT_EQ(kzrContextResolveFrameBuffer(handle, As<kzr_framebuffer_t>(fb), As<kzr_framebuffer_t>(fb), 1),
              KZR_ERROR_INVALID_OBJECT);
    EXPECT_EQ(Calls(engineA).size(), before);

    // An engine failure comes back with its status and text.
    ASSERT_EQ(kzrContextSetActivePlugin(handle, 0), KZR_SUCCESS);
    engineA.SetThrow("Render", KZR_ERROR_OUT_OF_VIDEO_MEMORY, "device full", 1);
    EXPECT_EQ(kzrContextRender(handle), KZR_ERROR_OUT_OF_VIDEO_MEMORY);
    EXPECT_EQ(LastError(context), engineA.GetLastThrownText());
}

TEST_F(RenderingTest, AovBindings)
{
    KzrContext* context = CreateContext({0});
    ASSERT_TRUE(context);
    kzr_context_t handle = Handle(context);
    ChangeLog changes;
    changes.Listen(context);
    SGNode* fb = MakeNode(context, NodeTypes::FrameBuffer);

    kzr_framebuffer_t out = As<kzr_framebuffer_t>(context->GetContextNode());
    EXPECT_EQ(kzrContextGetAOV(handle, KZR_AOV_DEPTH, &out), KZR_SUCCESS);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kzrContextSetAOV(handle, KZR_AOV_DEPTH, As<kzr_framebuffer_t>(fb)), KZR_SUCCESS);
    EXPECT_EQ(kzrContextGetAOV(handle, KZR_AOV_DEPTH, &out), KZR_SUCCESS);
    EXPECT_EQ(out, As<kzr_framebuffer_t>(fb));
    // Unbinding keeps the entry, holding null; the value is not checked against
    // the named outputs.
    EXPECT_EQ(kzrContextSetAOV(handle, KZR_AOV_DEPTH, nullptr), KZR_SUCCESS);
    EXPECT_EQ(kzrContextGetAOV(handle, KZR_AOV_DEPTH, &out), KZR_SUCCESS);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Get<SGAovNodeMap>(context, KZR_CONTEXT_AOV_MAP).count(KZR_AOV_DEPTH), 1u);
    EXPECT_EQ(kzrContextSetAOV(handle, static_cast<kzr_aov>(31), As<kzr_framebuffer_t>(fb)), KZR_SUCCESS);
    EXPECT_EQ(changes.aovs, (std::vector<kzr_aov>{KZR_AOV_DEPTH, KZR_AOV_DEPTH, static_cast<kzr_aov>(31)}));
    // The enumeration is open: values past every named output are values of
    // the type, stored and read back unchanged.
    for (const kzr_uint value : {32u, 0xFFFFFFFFu}) {
        const kzr_aov aov = static_cast<kzr_aov>(value);
        EXPECT_EQ(kzrContextSetAOV(handle, aov, As<kzr_framebuffer_t>(fb)), KZR_SUCCESS);
        EXPECT_EQ(kzrContextGetAOV(handle, aov, &out), KZR_SUCCESS);
        EXPECT_EQ(out, As<kzr_framebuffer_t>(fb));
        EXPECT_EQ(static_cast<kzr_uint>(changes.aovs.back()), value);
    }
    changes.aovs.resize(3);

    // A node of another type is refused and changes nothing.
    SGNode* camera = MakeNode(context, NodeTypes::Camera);
    EXPECT_EQ(kzrContextSetAOV(handle, KZR_AOV_COLOR, As<kzr_framebuffer_t>(camera)), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(changes.aovs.size(), 3u);
    EXPECT_EQ(kzrContextGetAOV(handle, KZR_AOV_COLOR, nullptr), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(RenderingTest, PostEffectAttachment)
{
    KzrContext* context = ToneMappedContext();
    ASSERT_TRUE(context);
    kzr_context_t handle = Handle(context);
    ChangeLog changes;
    changes.Listen(context);
    SGNode* first = MakeNode(context, NodeTypes::PostEffect);
    SGNode* second = MakeNode(context, NodeTypes::PostEffect);

    kzr_post_effect_t out = As<kzr_post_effect_t>(first);
    EXPECT_EQ(kzrContextGetAttachedPostEffect(handle, 0, &out), KZR_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(StartsWith(LastError(context), "wrong index  ////"));

    EXPECT_EQ(kzrContextAttachPostEffect(handle, As<kzr_post_effect_t>(first)), KZR_SUCCESS);
    EXPECT_EQ(kzrContextAttachPostEffect(handle, As<kzr_post_effect_t>(first)), KZR_SUCCESS);
    EXPECT_EQ(kzrContextAttachPostEffect(handle, As<kzr_post_effect_t>(second)), KZR_SUCCESS);
    kzr_uint count = 0;
    EXPECT_EQ(kzrContextGetAttachedPostEffectCount(handle, &count), KZR_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(kzrContextGetAttachedPostEffect(handle, 1, &out), KZR_SUCCESS);
    EXPECT_EQ(out, As<kzr_post_effect_t>(second));
    // Each real attachment also re-sends the tone-mapping type.
    EXPECT_EQ(changes.toneMapping, 2);
    EXPECT_EQ(Get<SGUInt>(context, KZR_CONTEXT_TONE_MAPPING_TYPE), 2u);

    EXPECT_EQ(kzrContextDetachPostEffect(handle, As<kzr_post_effect_t>(first)), KZR_SUCCESS);
    EXPECT_EQ(kzrContextDetachPostEffect(handle, As<kzr_post_effect_t>(first)), KZR_SUCCESS);
    EXPECT_EQ(kzrContextGetAttachedPostEffect(handle, 0, &out), KZR_SUCCESS);
    EXPECT_EQ(out, As<kzr_post_effect_t>(second));

    ASSERT_EQ(changes.effects.size(), 3u);
    EXPECT_EQ(changes.effects[0].op, 0);
    EXPECT_EQ(changes.effects[0].effect, first);
    EXPECT_EQ(changes.effects[1].op, 0);
    EXPECT_EQ(changes.effects[1].effect, second);
    EXPECT_EQ(changes.effects[2].op, 1);
    EXPECT_EQ(changes.effects[2].effect, first);

    // Checks: nulls first, then types; null result pointers are refused.
    SGNode* camera = MakeNode(context, NodeTypes::Camera);
    EXPECT_EQ(kzrContextAttachPostEffect(As<kzr_context_t>(camera), nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(context), "null object  ////"));
    EXPECT_EQ(kzrContextAttachPostEffect(handle, As<kzr_post_effect_t>(camera)), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(context), "invalid argument type  ////"));
    EXPECT_EQ(kzrContextGetAttachedPostEffectCount(handle, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetAttachedPostEffect(handle, 0, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(changes.effects.size(), 3u);
}

TEST_F(RenderingTest, AttachWithoutToneMappingParameterFailsButKeepsTheEffect)
{
    KzrContext* context = CreateContext({0});
    ASSERT_TRUE(context);
    SGNode* effect = MakeNode(context, NodeTypes::PostEffect);
    EXPECT_EQ(kzrContextAttachPostEffect(Handle(context), As<kzr_post_effect_t>(effect)), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastError(context), "Property not found");
    EXPECT_EQ(Get<SGNodeList>(context, KZR_CONTEXT_POST_EFFECT_LIST).size(), 1u);
}

TEST_F(RenderingTest, SceneAndActiveEngine)
{
    KzrContext* context = CreateContext({0, 1});
    ASSERT_TRUE(context);
    kzr_context_t handle = Handle(context);
    ChangeLog changes;
    changes.Listen(context);
    SGNode* scene = MakeNode(context, NodeTypes::Scene);

    kzr_scene_t out = nullptr;
    EXPECT_EQ(kzrContextSetScene(handle, As<kzr_scene_t>(scene)), KZR_SUCCESS);
    EXPECT_EQ(kzrContextGetScene(handle, &out), KZR_SUCCESS);
    EXPECT_EQ(out, As<kzr_scene_t>(scene));
    EXPECT_EQ(kzrContextSetScene(handle, nullptr), KZR_SUCCESS);
    EXPECT_EQ(kzrContextGetScene(handle, &out), KZR_SUCCESS);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(changes.scenes, (std::vector<void*>{scene, nullptr}));
    EXPECT_EQ(kzrContextSetScene(handle, As<kzr_scene_t>(MakeNode(context, NodeTypes::Camera))),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetScene(handle, nullptr), KZR_ERROR_INVALID_PARAMETER);

    // Engine B (id 1) is active after creation; switching sends work to A.
    EXPECT_EQ(kzrContextRender(handle), KZR_SUCCESS);
    EXPECT_EQ(kzrContextSetActivePlugin(handle, 0), KZR_SUCCESS);
    EXPECT_EQ(kzrContextRender(handle), KZR_SUCCESS);
    EXPECT_EQ(engineB.LogStartingWith("B1 Render").size(), 1u);
    EXPECT_EQ(engineA.LogStartingWith("A1 Render").size(), 1u);

    // Only engines made with the context can become active.
    ASSERT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 2);
    EXPECT_EQ(kzrContextSetActivePlugin(handle, 2), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(context), "Invalid plugin ID  ////"));
    EXPECT_EQ(Get<SGRendererHolder>(context, KZR_CONTEXT_ACTIVE_PLUGIN)->pluginId, 0);
}

TEST_F(RenderingTest, LightPathExpressionIsStoredAsGiven)
{
    KzrContext* context = CreateContext({0});
    ASSERT_TRUE(context);
    SGNode* fb = MakeNode(context, NodeTypes::FrameBuffer);
    EXPECT_EQ(kzrFrameBufferSetLPE(As<kzr_framebuffer_t>(fb), "C<RS>.*L"), KZR_SUCCESS);
    EXPECT_EQ(fb->properties.GetProperty<SGString>(KZR_FRAMEBUFFER_LPE), "C<RS>.*L");
    EXPECT_FALSE(engineA.LogStartingWith("A1 PropertyChanged type=4 key=0x1307 data=0").empty());
    EXPECT_EQ(kzrFrameBufferSetLPE(As<kzr_framebuffer_t>(fb), nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(fb->properties.GetProperty<SGString>(KZR_FRAMEBUFFER_LPE), "C<RS>.*L");
    EXPECT_EQ(kzrFrameBufferSetLPE(As<kzr_framebuffer_t>(context->GetContextNode()), "C.*L"),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(StartsWith(LastError(context), "invalid argument type  ////"));
}

TEST_F(RenderingTest, FunctionLookUpInTheActiveEngineLibrary)
{
    KzrContext* context = CreateContext({0});
    ASSERT_TRUE(context);
    kzr_context_t handle = Handle(context);
    void* library = dlopen(TEST_ENGINE_A, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_TRUE(library);
    void* function = nullptr;
    EXPECT_EQ(kzrContextGetFunctionPtr(handle, "TestEngine_Reset", &function), KZR_SUCCESS);
    EXPECT_EQ(function, dlsym(library, "TestEngine_Reset"));
    dlclose(library);

    function = this;
    EXPECT_EQ(kzrContextGetFunctionPtr(handle, "NoSuchFunction", &function), KZR_SUCCESS);
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(kzrContextGetFunctionPtr(handle, "TestEngine_Reset", nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrContextGetFunctionPtr(handle, nullptr, &function), KZR_ERROR_INVALID_PARAMETER);

    // Any node with an active-engine property answers; one without it fails.
    SGNode* camera = MakeNode(context, NodeTypes::Camera);
    if (camera->properties.HasProperty(KZR_CONTEXT_ACTIVE_PLUGIN)) {
        camera->properties.SetProperty(KZR_CONTEXT_ACTIVE_PLUGIN, Get<SGRendererHolder>(context, KZR_CONTEXT_ACTIVE_PLUGIN));
        EXPECT_EQ(kzrContextGetFunctionPtr(As<kzr_context_t>(camera), "TestEngine_Reset", &function), KZR_SUCCESS);
        EXPECT_NE(function, nullptr);
    }
    SGNode* effect = MakeNode(context, NodeTypes::PostEffect);
    ASSERT_FALSE(effect->properties.HasProperty(KZR_CONTEXT_ACTIVE_PLUGIN));
    EXPECT_EQ(kzrContextGetFunctionPtr(As<kzr_context_t>(effect), "TestEngine_Reset", &function),
              KZR_ERROR_UNSUPPORTED);
}
