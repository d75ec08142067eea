// The creation frame shared by every creator: the values each new node
// carries, unique ids, refused context handles, failures inside the graph's
// creation and the creators of scenes, cameras, lights, instances, material
// systems and volumes.

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ObjectsTestSupport.h"

namespace {

using CreationTest = ObjectsTest;

// Every creator that takes nothing but the context, by node type.
struct PlainCreator
{
    NodeTypes type;
    kzr_status (*create)(kzr_context_t, void**);
};

template <class Handle, kzr_status (*F)(kzr_context_t, Handle*)>
kzr_status Call(kzr_context_t context, void** out)
{
    return F(context, reinterpret_cast<Handle*>(out));
}

const PlainCreator kPlainCreators[] = {
    {NodeTypes::Scene, Call<kzr_scene_t, kzrContextCreateScene>},
    {NodeTypes::Camera, Call<kzr_camera_t, kzrContextCreateCamera>},
    {NodeTypes::PointLight, Call<kzr_light_t, kzrContextCreatePointLight>},
    {NodeTypes::DirectionalLight, Call<kzr_light_t, kzrContextCreateDirectionalLight>},
    {NodeTypes::SpotLight, Call<kzr_light_t, kzrContextCreateSpotLight>},
    {NodeTypes::EnvironmentLight, Call<kzr_light_t, kzrContextCreateEnvironmentLight>},
    {NodeTypes::SkyLight, Call<kzr_light_t, kzrContextCreateSkyLight>},
    {NodeTypes::IESLight, Call<kzr_light_t, kzrContextCreateIESLight>},
    {NodeTypes::SphereLight, Call<kzr_light_t, kzrContextCreateSphereLight>},
    {NodeTypes::DiskLight, Call<kzr_light_t, kzrContextCreateDiskLight>},
    {NodeTypes::HeteroVolume, Call<kzr_hetero_volume_t, kzrContextCreateHeteroVolume>},
};

TEST_F(CreationTest, EveryPlainCreatorMakesACompleteNodeWithTheNextId)
{
    const SGraphPtr graph = Graph();
    const SGRendererHolder active = Get<SGRendererHolder>(ctx, KZR_CONTEXT_ACTIVE_PLUGIN);
    uint32_t expectedId = 1002; // the context node carries 1001
    for (const PlainCreator& creator : kPlainCreators) {
        SCOPED_TRACE(static_cast<unsigned>(creator.type));
        void* handle = reinterpret_cast<void*>(0x1);
        ASSERT_EQ(creator.create(context, &handle), KZR_SUCCESS);
        ASSERT_NE(handle, nullptr);
        SGNode* node = N(handle);
        EXPECT_EQ(node->type, creator.type);
        EXPECT_EQ(node->context, ctx);
        EXPECT_TRUE(graph->Contains(node));
        EXPECT_EQ(Prop<SGNode*>(handle, KZR_NODE_CONTEXT), ctx->GetContextNode());
        EXPECT_EQ(Prop<SGraphPtr>(handle, KZR_NODE_SCENE_GRAPH), graph);
        EXPECT_EQ(Prop<SGRendererHolder>(handle, KZR_CONTEXT_ACTIVE_PLUGIN), active);
        EXPECT_EQ(Prop<SGUInt>(handle, KZR_OBJECT_UNIQUE_ID), expectedId++);
    }
    EXPECT_EQ(graph->lastUniqueId, expectedId - 1);
}

TEST_F(CreationTest, EngineHearsOfTheCompleteNodeAndNoPropertyChange)
{
    const size_t before = engineA.GetLogCount();
    SGNode* seenContext = nullptr;
    SGUInt seenId = 0;
    SGraph::Callback probe;
    probe.onNode = [&](SGNode* node) {
        seenContext = node->properties.GetProperty<SGNode*>(KZR_NODE_CONTEXT);
        seenId = node->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID);
    };
    Graph()->nodeCreatedCallbacks.push_back(probe);

    MakeScene();
    const std::vector<std::string> log = engineA.Log();
    EXPECT_EQ(std::vector<std::string>(log.begin() + before, log.end()),
              std::vector<std::string>{"A1 NodeCreated type=1 id=1002"});
    EXPECT_EQ(seenContext, ctx->GetContextNode());
    EXPECT_EQ(seenId, 1002u);
}

// Every creator that takes its out pointer last, called without one. An
// object the host never receives could not be deleted by it, so each refuses
// before anything is made.
TEST_F(CreationTest, NullOutPointerIsRefusedByEveryCreator)
{
    const kzr_image_format rgba{4, KZR_COMPONENT_TYPE_UINT8};
    const kzr_image_desc imageDesc{1, 1, 0, 4, 0};
    const unsigned char pixel[4] = {1, 2, 3, 4};
    const kzr_framebuffer_desc fbDesc{2, 2};
    const kzr_framebuffer_format fbFormat{4, KZR_COMPONENT_TYPE_FLOAT32};
    struct Case
    {
        const char* name;
        std::function<kzr_status()> call;
    };
    std::vector<Case> cases;
    for (const PlainCreator& creator : kPlainCreators)
        cases.push_back({"plain", [&] { return creator.create(context, nullptr); }});
    cases.push_back({"image", [&] { return kzrContextCreateImage(context, rgba, &imageDesc, pixel, nullptr); }});
    cases.push_back({"image file", [&] { return kzrContextCreateImageFromFile(context, "any.png", nullptr); }});
    cases.push_back({"image file memory",
                     [&] { return kzrContextCreateImageFromFileMemory(context, ".png", pixel, 4, nullptr); }});
    cases.push_back({"frame buffer", [&] { return kzrContextCreateFrameBuffer(context, fbFormat, &fbDesc, nullptr); }});
    cases.push_back({"GL frame buffer",
                     [&] { return kzrContextCreateFramebufferFromGLTexture2D(context, 0x0DE1, 0, 1, nullptr); }});
    cases.push_back({"instance", [&] { return kzrContextCreateInstance(context, nullptr, nullptr); }});
    cases.push_back({"material system", [&] { return kzrContextCreateMaterialSystem(context, 0, nullptr); }});
    cases.push_back({"composite", [&] {
                         return kzrContextCreateComposite(context, KZR_COMPOSITE_ARITHMETIC, nullptr);
                     }});
    cases.push_back({"post effect", [&] {
                         return kzrContextCreatePostEffect(context, KZR_POST_EFFECT_WHITE_BALANCE, nullptr);
                     }});
    cases.push_back({"LUT file", [&] { return kzrContextCreateLUTFromFile(context, "any.cube", nullptr); }});
    cases.push_back({"LUT data", [&] { return kzrContextCreateLUTFromData(context, "LUT_3D_SIZE 2", nullptr); }});

    const uint32_t lastId = Graph()->lastUniqueId;
    const size_t nodes = Graph()->NodeCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "null result pointer");
    }
    EXPECT_EQ(Graph()->NodeCount(), nodes);
    EXPECT_EQ(Graph()->lastUniqueId, lastId);
}

TEST_F(CreationTest, RefusedContextHandleMakesNothing)
{
    kzr_camera_t camera = MakeCamera();
    const uint32_t lastId = Graph()->lastUniqueId;
    const size_t nodes = Graph()->NodeCount();

    kzr_light_t light = reinterpret_cast<kzr_light_t>(0x1);
    EXPECT_EQ(kzrContextCreateSpotLight(reinterpret_cast<kzr_context_t>(camera), &light), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(light, nullptr);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    EXPECT_EQ(Graph()->NodeCount(), nodes);
    EXPECT_EQ(Graph()->lastUniqueId, lastId);

    EXPECT_EQ(kzrContextCreateSpotLight(nullptr, &light), KZR_ERROR_INVALID_PARAMETER);
}

TEST_F(CreationTest, ThrowingCreatedCallbackLeavesTheObjectUnlisted)
{
    engineA.SetThrow("NodeCreated", KZR_ERROR_INTERNAL_ERROR, "engine refuses", 1);
    kzr_light_t light = reinterpret_cast<kzr_light_t>(0x1);
    EXPECT_EQ(kzrContextCreatePointLight(context, &light), KZR_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(light, nullptr);
    EXPECT_EQ(LastMessage(), "engine refuses");
    EXPECT_EQ(Graph()->NodeCount(), 1u);

    size_t needed = 1;
    EXPECT_EQ(kzrContextGetInfo(context, KZR_CONTEXT_LIST_CREATED_LIGHTS, 0, nullptr, &needed), KZR_SUCCESS);
    EXPECT_EQ(needed, 0u);

    // Notifications are on again: the next light is announced and listed.
    light = MakePointLight();
    EXPECT_EQ(engineA.LogStartingWith("A1 NodeCreated").size(), 2u);
    kzr_light_t listed = nullptr;
    ASSERT_EQ(kzrContextGetInfo(context, KZR_CONTEXT_LIST_CREATED_LIGHTS, sizeof listed, &listed, &needed),
              KZR_SUCCESS);
    EXPECT_EQ(listed, light);
}

TEST_F(CreationTest, InstanceBaseShapeIsCheckedAndStored)
{
    kzr_shape_t first = MakeInstance();
    EXPECT_EQ(Prop<SGNode*>(first, KZR_INSTANCE_BASE_SHAPE), nullptr);

    kzr_shape_t second = nullptr;
    ASSERT_EQ(kzrContextCreateInstance(context, first, &second), KZR_SUCCESS);
    EXPECT_EQ(Prop<SGNode*>(second, KZR_INSTANCE_BASE_SHAPE), N(first));

    size_t needed = 0;
    ASSERT_EQ(kzrContextGetInfo(context, KZR_CONTEXT_LIST_CREATED_SHAPES, 0, nullptr, &needed), KZR_SUCCESS);
    EXPECT_EQ(needed, 2 * sizeof(void*));

    kzr_light_t light = MakePointLight();
    kzr_shape_t refused = reinterpret_cast<kzr_shape_t>(0x1);
    EXPECT_EQ(kzrContextCreateInstance(context, reinterpret_cast<kzr_shape_t>(light), &refused),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(LastMessage(), "invalid argument type");
}

TEST_F(CreationTest, MaterialSystemTypeIsStoredUnchecked)
{
    for (kzr_material_system_type type : {0u, 7u, 0xFFFFFFFFu}) {
        kzr_material_system_t system = nullptr;
        ASSERT_EQ(kzrContextCreateMaterialSystem(context, type, &system), KZR_SUCCESS);
        EXPECT_EQ(Prop<SGUInt>(system, KZR_MATERIAL_SYSTEM_TYPE), type);
    }
}

// Two engines, the second refusing a node: the first has taken it and must
// hear of its deletion before it is freed.
TEST_F(KzrTest, EngineThatTookARefusedNodeHearsOfItsDeletion)
{
    RegisterAB();
    KzrContext* two = CreateContext({0, 1});
    ASSERT_NE(two, nullptr);
    engineB.SetThrow("NodeCreated", KZR_ERROR_INTERNAL_ERROR, "B refuses", 1);
    kzr_camera_t camera = nullptr;
    EXPECT_EQ(kzrContextCreateCamera(ContextHandle(two), &camera), KZR_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(camera, nullptr);
    EXPECT_EQ(engineA.LogStartingWith("A1 Node"),
              (std::vector<std::string>{"A1 NodeCreated type=2 id=1002", "A1 NodeDeleted type=2 id=1002"}));
    EXPECT_EQ(engineB.LogStartingWith("B1 Node"), std::vector<std::string>{"B1 NodeCreated type=2 id=1002"});
    EXPECT_EQ(Get<SGraphPtr>(two, KZR_NODE_SCENE_GRAPH)->NodeCount(), 1u);
}

// Objects count no reference to the graph or the engine holder: the context
// node holds both, and every engine, for as long as any object is left. Each
// camera keeps the engine active when it was made, across switches both ways;
// the context refuses to go while they live, and they stay usable. A context
// torn down with a camera left takes the camera with its graph.
TEST_F(KzrTest, ObjectsKeepTheirCreationEngineWhileTheContextHoldsIt)
{
    RegisterAB();
    KzrContext* two = CreateContext({0, 1});
    ASSERT_NE(two, nullptr);
    const kzr_context_t handle = ContextHandle(two);
    const std::weak_ptr<SGraph> graph = Get<SGraphPtr>(two, KZR_NODE_SCENE_GRAPH);
    const int ids[] = {1, 0, 1};
    std::vector<kzr_camera_t> cameras;
    for (int id : ids) {
        ASSERT_EQ(kzrContextSetActivePlugin(handle, id), KZR_SUCCESS);
        kzr_camera_t camera = nullptr;
        ASSERT_EQ(kzrContextCreateCamera(handle, &camera), KZR_SUCCESS);
        cameras.push_back(camera);
    }
    ASSERT_EQ(kzrContextSetActivePlugin(handle, 0), KZR_SUCCESS);

    EXPECT_EQ(kzrObjectDelete(handle), KZR_ERROR_INVALID_PARAMETER);
    for (size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE(i);
        const SGPropertySet& made = reinterpret_cast<SGNode*>(cameras[i])->properties;
        const SGRendererHolder& held = made.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->pluginId, ids[i]);
        EXPECT_NE(held->renderer, nullptr);
        EXPECT_EQ(made.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH), graph.lock());
        EXPECT_EQ(kzrCameraLookAt(cameras[i], 0, 1, 5, 0, 0, 0, 0, 1, 0), KZR_SUCCESS);
    }
    EXPECT_EQ(kzrObjectDelete(cameras[0]), KZR_SUCCESS);
    EXPECT_EQ(kzrObjectDelete(cameras[1]), KZR_SUCCESS);

    Destroy(contexts.back());
    EXPECT_TRUE(graph.expired());
    EXPECT_EQ(engineA.GetLiveCount(), 0);
    EXPECT_EQ(engineB.GetLiveCount(), 0);
}

// Each creation reads the engine active at that moment, whichever setter
// switched it (either way), and the context's own graph.
TEST_F(KzrTest, CreationHoldsTheEngineActiveAtThatMoment)
{
    RegisterAB();
    KzrContext* two = CreateContext({0, 1});
    ASSERT_NE(two, nullptr);
    const kzr_context_t handle = ContextHandle(two);
    const std::function<kzr_status(int)> switches[] = {
        [&](int id) { return kzrContextSetActivePlugin(handle, id); },
        [&](int id) {
            return kzrContextSetParameterByKey1u(handle, KZR_CONTEXT_ACTIVE_PLUGIN, static_cast<kzr_uint>(id));
        },
    };
    for (const auto& activate : switches) {
        for (int id : {1, 0, 1}) {
            SCOPED_TRACE(id);
            ASSERT_EQ(activate(id), KZR_SUCCESS);
            kzr_camera_t camera = nullptr;
            ASSERT_EQ(kzrContextCreateCamera(handle, &camera), KZR_SUCCESS);
            const SGPropertySet& made = reinterpret_cast<SGNode*>(camera)->properties;
            const SGRendererHolder& held = made.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
            ASSERT_TRUE(held);
            EXPECT_EQ(held, Get<SGRendererHolder>(two, KZR_CONTEXT_ACTIVE_PLUGIN));
            EXPECT_EQ(held->pluginId, id);
            EXPECT_EQ(made.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH), Get<SGraphPtr>(two, KZR_NODE_SCENE_GRAPH));
            EXPECT_EQ(kzrObjectDelete(camera), KZR_SUCCESS);
        }
    }
}

// The same at the level of the graph: positions pair created and deleted
// callbacks; listeners after the refusing one and the refusing one itself
// hear nothing more, and a deleted callback that throws during the rollback
// does not hide the creation's own failure.
TEST(SceneGraphRollback, ListenersThatTookTheNodeHearOfItsDeletion)
{
    SGraph graph;
    std::vector<std::string> calls;
    auto listener = [&](const std::string& name, bool refuse, bool throwOnDelete, std::set<NodeTypes> types = {}) {
        SGraph::Callback created;
        created.nodeTypes = types;
        created.onNode = [&calls, name, refuse](SGNode*) {
            calls.push_back(name + " created");
            if (refuse)
                throw std::runtime_error("refused");
        };
        SGraph::Callback deleted;
        deleted.nodeTypes = types;
        deleted.onNode = [&calls, &graph, name, throwOnDelete](SGNode* node) {
            EXPECT_FALSE(graph.Contains(node));
            EXPECT_EQ(node->type, NodeTypes::Camera);
            calls.push_back(name + " deleted");
            if (throwOnDelete)
                throw std::runtime_error("delete failed");
        };
        graph.nodeCreatedCallbacks.push_back(created);
        graph.nodeDeletedCallbacks.push_back(deleted);
    };
    listener("a", false, true);
    listener("lights only", false, false, {NodeTypes::PointLight});
    listener("b", false, false);
    listener("c", true, false);
    listener("d", false, false);

    try {
        graph.CreateNode(NodeTypes::Camera, nullptr, nullptr);
        ADD_FAILURE() << "creation succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "refused");
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"a created", "b created", "c created", "a deleted", "b deleted"}));
    EXPECT_EQ(graph.NodeCount(), 0u);
    EXPECT_TRUE(graph.notificationsEnabled);
}

} // namespace
