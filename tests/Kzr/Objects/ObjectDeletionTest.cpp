// Names, custom pointers and deletion of any object, the release of a
// context, and a whole host session through the test engine.

#include <cstring>

#include <IesProfile.h>

#include "ObjectsTestSupport.h"

namespace {

using ObjectTest = ObjectsTest;

template <class T>
T& Prop(const void* handle, uint32_t key)
{
    return static_cast<SGNode*>(const_cast<void*>(handle))->properties.GetProperty<T>(key);
}

TEST_F(ObjectTest, NameIsStoredAndNotifiedOnAnyObject)
{
    kzr_shape_t shape = MakeInstance();
    RecordChanges(NodeTypes::Instance);
    ASSERT_EQ(kzrObjectSetName(shape, "body"), KZR_SUCCESS);
    EXPECT_EQ(ChangedKeys(), std::vector<uint32_t>{KZR_OBJECT_NAME});
    EXPECT_EQ(Prop<SGString>(shape, KZR_OBJECT_NAME), "body");

    ASSERT_EQ(kzrObjectSetName(context, "ctx"), KZR_SUCCESS);
    EXPECT_EQ(Get<SGString>(ctx, KZR_OBJECT_NAME), "ctx");
    EXPECT_EQ(kzrObjectSetName(nullptr, "x"), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kzrObjectSetName(shape, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Prop<SGString>(shape, KZR_OBJECT_NAME), "body");
}

TEST_F(ObjectTest, CustomPointerNeverReachesTheEngine)
{
    kzr_camera_t camera = MakeCamera();
    const void* got = reinterpret_cast<const void*>(0x1);
    ASSERT_EQ(kzrObjectGetCustomPointer(camera, &got), KZR_SUCCESS);
    EXPECT_EQ(got, nullptr);

    int host = 0;
    const size_t before = engineA.LogStartingWith("A1 PropertyChanged").size();
    ASSERT_EQ(kzrObjectSetCustomPointer(camera, &host), KZR_SUCCESS);
    EXPECT_EQ(engineA.LogStartingWith("A1 PropertyChanged").size(), before);
    ASSERT_EQ(kzrObjectGetCustomPointer(camera, &got), KZR_SUCCESS);
    EXPECT_EQ(got, &host);
    EXPECT_TRUE(Graph()->notificationsEnabled);

    // The context has no custom pointer; notifications stay on after the failure.
    EXPECT_EQ(kzrObjectSetCustomPointer(context, &host), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");
    EXPECT_TRUE(Graph()->notificationsEnabled);
    EXPECT_EQ(kzrObjectGetCustomPointer(context, &got), KZR_ERROR_UNSUPPORTED);
    ASSERT_EQ(kzrCameraSetFStop(camera, 4.0f), KZR_SUCCESS);
    EXPECT_EQ(engineA.LogStartingWith("A1 PropertyChanged type=2").size(), 1u);
}

TEST_F(ObjectTest, DeletionTellsTheEngineAndLeavesReferencesToTheHost)
{
    kzr_scene_t scene = MakeScene();
    kzr_shape_t shape = MakeInstance();
    ASSERT_EQ(kzrSceneAttachShape(scene, shape), KZR_SUCCESS);
    const std::string id = UniqueIdText(N(shape));
    ASSERT_EQ(kzrObjectDelete(shape), KZR_SUCCESS);
    EXPECT_EQ(engineA.LogStartingWith("A1 NodeDeleted"), std::vector<std::string>{"A1 NodeDeleted type=6 id=" + id});
    EXPECT_FALSE(Graph()->Contains(N(shape)));
    // The scene still names it: detaching first is the host's job.
    EXPECT_EQ(Prop<SGNodeSet>(scene, KZR_SCENE_SHAPE_LIST).count(N(shape)), 1u);
    Prop<SGNodeSet>(scene, KZR_SCENE_SHAPE_LIST).clear();

    EXPECT_EQ(kzrObjectDelete(nullptr), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(ObjectTest, DeletedCallbackFiltersByType)
{
    kzr_camera_t camera = MakeCamera();
    kzr_light_t light = MakePointLight();
    std::vector<SGNode*> cameras;
    SGraph::Callback onlyCameras;
    onlyCameras.nodeTypes = {NodeTypes::Camera};
    onlyCameras.onNode = [&](SGNode* node) { cameras.push_back(node); };
    Graph()->nodeDeletedCallbacks.push_back(onlyCameras);
    ASSERT_EQ(kzrObjectDelete(light), KZR_SUCCESS);
    ASSERT_EQ(kzrObjectDelete(camera), KZR_SUCCESS);
    EXPECT_EQ(cameras, std::vector<SGNode*>{N(camera)});
}

TEST_F(ObjectTest, AttachedPostEffectIsDetachedBeforeTheDeletedCallbacks)
{
    kzr_post_effect_t effect = nullptr;
    ASSERT_EQ(kzrContextCreatePostEffect(context, KZR_POST_EFFECT_BLOOM, &effect), KZR_SUCCESS);
    ASSERT_EQ(kzrContextAttachPostEffect(context, effect), KZR_SUCCESS);
    size_t listedWhileDeleted = 99;
    SGraph::Callback probe;
    probe.onNode = [&](SGNode*) {
        listedWhileDeleted = Get<SGNodeList>(ctx, KZR_CONTEXT_POST_EFFECT_LIST).size();
    };
    Graph()->nodeDeletedCallbacks.push_back(probe);

    const size_t before = engineA.GetLogCount();
    ASSERT_EQ(kzrObjectDelete(effect), KZR_SUCCESS);
    EXPECT_EQ(listedWhileDeleted, 0u);
    const std::vector<std::string> log = engineA.Log();
    const std::vector<std::string> tail(log.begin() + before, log.end());
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0], "A1 PropertyChanged type=0 key=0xFFFFFFF4 data=1");
    EXPECT_EQ(tail[1].rfind("A1 NodeDeleted type=16", 0), 0u);
}

TEST_F(ObjectTest, IesLightGivesUpItsProfileBeforeTheEnginesHear)
{
    kzr_light_t light = nullptr;
    ASSERT_EQ(kzrContextCreateIESLight(context, &light), KZR_SUCCESS);
    StoreIesProfile(AsNode(light), 16, 16, "IESNA:LM-63-2002\n", "/profiles/a.ies");
    ASSERT_NE(Prop<kzr_ies_image_desc>(light, KZR_IES_LIGHT_IMAGE_DESC).data, nullptr);
    kzr_ies_image_desc seen{1, 1, "x", "y"};
    SGraph::Callback probe;
    probe.onNode = [&](SGNode* node) {
        seen = node->properties.GetProperty<kzr_ies_image_desc>(KZR_IES_LIGHT_IMAGE_DESC);
    };
    Graph()->nodeDeletedCallbacks.push_back(probe);
    ASSERT_EQ(kzrObjectDelete(light), KZR_SUCCESS);
    EXPECT_EQ(seen.data, nullptr);
    EXPECT_EQ(seen.filename, nullptr);
}

TEST_F(ObjectTest, RefusedDeletionKeepsTheNode)
{
    kzr_camera_t camera = MakeCamera();
    engineA.SetThrow("NodeDeleted", KZR_ERROR_INTERNAL_ERROR, "still in use", 1);
    EXPECT_EQ(kzrObjectDelete(camera), KZR_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(LastMessage(), "still in use");
    EXPECT_TRUE(Graph()->Contains(N(camera)));
    ASSERT_EQ(kzrCameraSetFStop(camera, 2.0f), KZR_SUCCESS);
}

// Contexts made and deleted the way a host does: the fixture owns none of them.
class ContextDeletionTest : public KzrTest
{
protected:
    // A context on test engine A, registered as plug-in 0.
    kzr_context_t HostContext()
    {
        EXPECT_EQ(kzrRegisterPlugin(TEST_ENGINE_A), 0);
        const int ids[] = {0};
        kzr_context_t context = nullptr;
        EXPECT_EQ(kzrCreateContext(KZR_API_VERSION, ids, 1, KZR_CREATION_FLAGS_ENABLE_CPU, nullptr, nullptr, &context),
                  KZR_SUCCESS);
        return context;
    }
};

TEST_F(ContextDeletionTest, RefusedContextDeletionKeepsContextAndOwner)
{
    kzr_context_t context = HostContext();
    ASSERT_NE(context, nullptr);
    engineA.SetThrow("NodeDeleted", KZR_ERROR_INTERNAL_ERROR, "busy", 1);
    EXPECT_EQ(kzrObjectDelete(context), KZR_ERROR_INTERNAL_ERROR);

    // The node and the context behind it are whole and usable.
    KzrContext* owner = AsNode(context)->context;
    ASSERT_EQ(owner->GetContextNode(), AsNode(context));
    EXPECT_NE(LastErrorText(owner).find("busy"), std::string::npos);
    kzr_camera_t camera = nullptr;
    ASSERT_EQ(kzrContextCreateCamera(context, &camera), KZR_SUCCESS);
    ASSERT_EQ(kzrObjectDelete(camera), KZR_SUCCESS);
    EXPECT_EQ(engineA.GetLiveCount(), 1);

    ASSERT_EQ(kzrObjectDelete(context), KZR_SUCCESS);
    EXPECT_EQ(engineA.GetLiveCount(), 0);
}

// A context that still holds objects is not deleted: every handle the host
// has stays valid, failures write their text into a live context, and the
// custom-pointer setter leaves the notifications as it found them.
TEST_F(ContextDeletionTest, ContextWithObjectsLeftIsRefusedAndStaysWhole)
{
    kzr_context_t context = HostContext();
    ASSERT_NE(context, nullptr);
    kzr_camera_t camera = nullptr;
    ASSERT_EQ(kzrContextCreateCamera(context, &camera), KZR_SUCCESS);

    EXPECT_EQ(kzrObjectDelete(context), KZR_ERROR_INVALID_PARAMETER);
    KzrContext* owner = AsNode(context)->context;
    EXPECT_EQ(LastErrorText(owner).rfind("the context still holds objects", 0), 0u) << LastErrorText(owner);
    EXPECT_EQ(engineA.GetLiveCount(), 1);

    const size_t heard = engineA.LogStartingWith("A1 PropertyChanged type=2").size();
    EXPECT_EQ(kzrCameraSetFStop(camera, 2.0f), KZR_SUCCESS);
    EXPECT_EQ(kzrObjectSetName(camera, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastErrorText(owner).rfind("null name", 0), 0u) << LastErrorText(owner);
    int host = 0;
    EXPECT_EQ(kzrObjectSetCustomPointer(camera, &host), KZR_SUCCESS);
    EXPECT_EQ(kzrCameraSetFocalLength(camera, 35.0f), KZR_SUCCESS);
    EXPECT_EQ(engineA.LogStartingWith("A1 PropertyChanged type=2").size(), heard + 2);

    // A graph whose notifications are off keeps them off.
    SGraph& graph = *owner->GetContextNode()->properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH);
    graph.notificationsEnabled = false;
    EXPECT_EQ(kzrObjectSetCustomPointer(camera, nullptr), KZR_SUCCESS);
    EXPECT_FALSE(graph.notificationsEnabled);
    graph.notificationsEnabled = true;

    ASSERT_EQ(kzrObjectDelete(camera), KZR_SUCCESS);
    ASSERT_EQ(kzrObjectDelete(context), KZR_SUCCESS);
    EXPECT_EQ(engineA.GetLiveCount(), 0);
}

TEST_F(ContextDeletionTest, WholeSessionThroughTheEngineAndBack)
{
    DeclareToneMapping(engineA);
    kzr_context_t context = HostContext();
    ASSERT_NE(context, nullptr);
    kzr_scene_t scene = nullptr;
    kzr_camera_t camera = nullptr;
    kzr_framebuffer_t fb = nullptr;
    kzr_shape_t instance = nullptr;
    kzr_light_t light = nullptr;
    kzr_post_effect_t effect = nullptr;
    const kzr_framebuffer_desc desc{64, 32};
    ASSERT_EQ(kzrContextCreateScene(context, &scene), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateCamera(context, &camera), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateFrameBuffer(context, {4, KZR_COMPONENT_TYPE_FLOAT32}, &desc, &fb), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreateInstance(context, nullptr, &instance), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreatePointLight(context, &light), KZR_SUCCESS);
    ASSERT_EQ(kzrContextCreatePostEffect(context, KZR_POST_EFFECT_WHITE_BALANCE, &effect), KZR_SUCCESS);
    ASSERT_EQ(kzrObjectSetName(camera, "main"), KZR_SUCCESS);
    ASSERT_EQ(kzrCameraLookAt(camera, 0, 1, 5, 0, 0, 0, 0, 1, 0), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneSetCamera(scene, camera), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneAttachShape(scene, instance), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneAttachLight(scene, light), KZR_SUCCESS);
    ASSERT_EQ(kzrContextSetScene(context, scene), KZR_SUCCESS);
    ASSERT_EQ(kzrContextSetAOV(context, KZR_AOV_COLOR, fb), KZR_SUCCESS);
    ASSERT_EQ(kzrContextAttachPostEffect(context, effect), KZR_SUCCESS);
    ASSERT_EQ(kzrContextRender(context), KZR_SUCCESS);
    EXPECT_EQ(engineA.LogStartingWith("A1 Render").size(), 1u);

    // The host unbinds, detaches and deletes everything, the context last.
    ASSERT_EQ(kzrContextSetAOV(context, KZR_AOV_COLOR, nullptr), KZR_SUCCESS);
    ASSERT_EQ(kzrContextSetScene(context, nullptr), KZR_SUCCESS);
    ASSERT_EQ(kzrSceneClear(scene), KZR_SUCCESS);
    for (void* object : {static_cast<void*>(effect), static_cast<void*>(light), static_cast<void*>(instance),
                         static_cast<void*>(fb), static_cast<void*>(camera), static_cast<void*>(scene)})
        ASSERT_EQ(kzrObjectDelete(object), KZR_SUCCESS);
    EXPECT_EQ(engineA.LogStartingWith("A1 NodeDeleted").size(), 6u);
    EXPECT_EQ(engineA.GetLiveCount(), 1);
    ASSERT_EQ(kzrObjectDelete(context), KZR_SUCCESS);
    EXPECT_EQ(engineA.GetLiveCount(), 0);
    EXPECT_EQ(engineA.GetDeleteCount(), 1);
}

} // namespace
