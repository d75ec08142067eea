// Nodes and the scene graph: node creation from templates, the three callback
// lists with their filters and order, silent init functions, failures during
// creation, deletion and unique ids.
#include <ObrinSG.h>

#include "TemplateFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Callback = SGraph::Callback;

Callback OnNode(std::function<void(SGNode*)> f, std::set<NodeTypes> types = {})
{
    return Callback{std::move(f), nullptr, std::move(types)};
}

Callback OnProperty(SGNode::ChangeFunction f, std::set<NodeTypes> types = {})
{
    return Callback{nullptr, std::move(f), std::move(types)};
}

// Fills a node the way the object creators do.
SGraph::InitFunction Stamp(SGraph& g)
{
    return [&g](SGNode* n) { n->properties.SetProperty(KZR_OBJECT_UNIQUE_ID, g.TakeNextUniqueId()); };
}

TEST(SceneGraph, TypeWithoutTemplateIsRefused)
{
    SGraph g;
    int created = 0;
    g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode*) { ++created; }));
    for (uint32_t t : {15u, 25u, 0xFFFFFFFFu}) {
        try {
            g.CreateNode(static_cast<NodeTypes>(t), nullptr, nullptr);
            ADD_FAILURE() << "type " << t << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Type not found");
        }
    }
    EXPECT_EQ(g.NodeCount(), 0u);
    EXPECT_EQ(created, 0);
}

TEST(SceneGraph, NodeIsACloneOfItsTemplate)
{
    SGraph g;
    KzrContext* owner = reinterpret_cast<KzrContext*>(0x1000);
    SGNode* cam = g.CreateNode(NodeTypes::Camera, nullptr, owner);
    ASSERT_TRUE(g.Contains(cam));
    EXPECT_EQ(cam->type, NodeTypes::Camera);
    EXPECT_EQ(cam->context, owner);
    EXPECT_EQ(cam->properties.Size(), g.templates.Find(NodeTypes::Camera)->Size());
    cam->properties.SetProperty(KZR_CAMERA_FOCAL_LENGTH, 50.0f);
    EXPECT_EQ(g.templates.Find(NodeTypes::Camera)->GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), 35.0f);
    EXPECT_EQ(g.CreateNode(NodeTypes::Camera, nullptr, owner)->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH),
              35.0f);
}

TEST(SceneGraph, CreatedCallbacksFilterAndOrder)
{
    SGraph g;
    std::vector<std::string> calls;
    g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode*) { calls.push_back("camera-only"); }, {NodeTypes::Camera}));
    g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode*) { calls.push_back("all"); }));
    g.nodeCreatedCallbacks.push_back(
        OnNode([&](SGNode*) { calls.push_back("lights"); }, {NodeTypes::PointLight, NodeTypes::DiskLight}));

    g.CreateNode(NodeTypes::PointLight, nullptr, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"all", "lights"}));
    calls.clear();
    g.CreateNode(NodeTypes::Camera, nullptr, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"camera-only", "all"}));
}

TEST(SceneGraph, ChangesInsideInitAreSilent)
{
    SGraph g;
    struct Seen {
        SGNode* node;
        uint32_t key;
        void* data;
    };
    std::vector<Seen> all, cameras;
    std::vector<SGNode*> created;
    g.propertyChangedCallbacks.push_back(
        OnProperty([&](SGNode* n, const uint32_t& k, void* d) { all.push_back({n, k, d}); }));
    g.propertyChangedCallbacks.push_back(OnProperty(
        [&](SGNode* n, const uint32_t& k, void* d) { cameras.push_back({n, k, d}); }, {NodeTypes::Camera}));
    g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode* n) {
        EXPECT_TRUE(g.notificationsEnabled);
        created.push_back(n);
    }));

    SGNode* cam = g.CreateNode(
        NodeTypes::Camera,
        [&](SGNode* n) {
            EXPECT_FALSE(g.notificationsEnabled);
            n->properties.SetProperty(KZR_CAMERA_FSTOP, 2.8f);
            n->NotifyPropertyChanged(KZR_CAMERA_FSTOP);
        },
        nullptr);
    EXPECT_TRUE(g.notificationsEnabled);
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(created, std::vector<SGNode*>{cam});

    cam->NotifyPropertyChanged(KZR_CAMERA_FSTOP);
    int record = 0;
    cam->NotifyPropertyChanged(KZR_CAMERA_MODE, &record);
    SGNode* light = g.CreateNode(NodeTypes::PointLight, nullptr, nullptr);
    light->NotifyPropertyChanged(KZR_LIGHT_TRANSFORM);

    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].node, cam);
    EXPECT_EQ(all[0].key, KZR_CAMERA_FSTOP);
    EXPECT_EQ(all[0].data, nullptr);
    EXPECT_EQ(all[1].data, &record);
    EXPECT_EQ(all[2].node, light);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[1].key, KZR_CAMERA_MODE);
}

// Exceptions of every kind thrown by an init function or a created callback.
struct ThrowKind {
    const char* name;
    std::function<void()> raise;
};

const ThrowKind kThrowKinds[] = {
    {"runtime error", [] { throw std::runtime_error("init failed"); }},
    {"property error", [] { throw ObrinSG::property_not_found_error(); }},
    {"out of memory", [] { throw std::bad_alloc(); }},
    {"non-standard exception", [] { throw 42; }},
};

TEST(SceneGraph, ThrowingInitLeavesNoNodeAndNotificationsOn)
{
    for (const ThrowKind& kind : kThrowKinds) {
        SCOPED_TRACE(kind.name);
        SGraph g;
        int created = 0;
        g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode*) { ++created; }));
        SGNode* seen = nullptr;
        EXPECT_ANY_THROW(g.CreateNode(
            NodeTypes::Scene,
            [&](SGNode* n) {
                seen = n;
                kind.raise();
            },
            nullptr));
        EXPECT_NE(seen, nullptr);
        EXPECT_FALSE(g.Contains(seen));
        EXPECT_EQ(g.NodeCount(), 0u);
        EXPECT_TRUE(g.notificationsEnabled);
        EXPECT_EQ(created, 0);
        // The graph keeps working.
        g.CreateNode(NodeTypes::Scene, nullptr, nullptr);
        EXPECT_EQ(created, 1);
    }
}

TEST(SceneGraph, ThrowingCreatedCallbackLeavesNoNode)
{
    for (const ThrowKind& kind : kThrowKinds) {
        SCOPED_TRACE(kind.name);
        SGraph g;
        SGNode* seen = nullptr;
        int later = 0;
        g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode* n) { seen = n; }));
        g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode*) { kind.raise(); }));
        g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode*) { ++later; }));
        EXPECT_ANY_THROW(g.CreateNode(NodeTypes::Camera, Stamp(g), nullptr));
        EXPECT_NE(seen, nullptr);
        EXPECT_FALSE(g.Contains(seen));
        EXPECT_EQ(g.NodeCount(), 0u);
        EXPECT_EQ(later, 0);
        EXPECT_TRUE(g.notificationsEnabled);
    }
}

TEST(SceneGraph, EmptyFunctionOfAnAdmittingCallbackIsABadCall)
{
    SGraph g;
    g.nodeCreatedCallbacks.push_back(OnNode(nullptr, {NodeTypes::Camera}));
    EXPECT_NO_THROW(g.CreateNode(NodeTypes::Scene, nullptr, nullptr));
    EXPECT_THROW(g.CreateNode(NodeTypes::Camera, nullptr, nullptr), std::bad_function_call);
    EXPECT_EQ(g.NodeCount(), 1u);

    SGNode bare(NodeTypes::Scene, nullptr);
    EXPECT_THROW(bare.NotifyPropertyChanged(KZR_SCENE_CAMERA), std::bad_function_call);
}

TEST(SceneGraph, DeletedCallbacksSeeTheWholeNode)
{
    SGraph g;
    SGNode* cam = g.CreateNode(
        NodeTypes::Camera, [](SGNode* n) { n->properties.SetProperty(KZR_OBJECT_NAME, std::string("main")); }, nullptr);
    SGNode* light = g.CreateNode(NodeTypes::SpotLight, nullptr, nullptr);

    std::vector<std::string> calls;
    g.nodeDeletedCallbacks.push_back(OnNode([&](SGNode* n) {
        EXPECT_TRUE(g.Contains(n));
        calls.push_back("all:" + n->properties.GetProperty<std::string>(KZR_OBJECT_NAME));
    }));
    g.nodeDeletedCallbacks.push_back(OnNode(
        [&](SGNode* n) { calls.push_back("cam:" + std::to_string(n->properties.Size())); }, {NodeTypes::Camera}));

    g.DeleteNode(cam);
    EXPECT_EQ(calls, (std::vector<std::string>{"all:main", "cam:26"}));
    EXPECT_FALSE(g.Contains(cam));

    calls.clear();
    g.DeleteNode(cam);  // no longer in the graph
    SGNode stranger(NodeTypes::Camera, nullptr);
    g.DeleteNode(&stranger);
    EXPECT_TRUE(calls.empty());

    g.DeleteNode(light);
    EXPECT_EQ(calls, (std::vector<std::string>{"all:"}));
    EXPECT_EQ(g.NodeCount(), 0u);
}

TEST(SceneGraph, UniqueIdsStartAt1001)
{
    SGraph g;
    EXPECT_EQ(g.lastUniqueId, 1000u);
    SGNode* ctx = g.CreateNode(NodeTypes::Context, Stamp(g), nullptr);
    SGNode* scene = g.CreateNode(NodeTypes::Scene, Stamp(g), nullptr);
    EXPECT_EQ(ctx->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID), 1001u);
    EXPECT_EQ(scene->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID), 1002u);
    g.DeleteNode(scene);
    SGNode* next = g.CreateNode(NodeTypes::Scene, Stamp(g), nullptr);
    EXPECT_EQ(next->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID), 1003u);  // never reused
}

TEST(SceneGraph, NodeCreatedDuringAnotherInitIsNotAnnounced)
{
    SGraph g;
    std::vector<NodeTypes> announced;
    g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode* n) { announced.push_back(n->type); }));
    SGNode* inner = nullptr;
    g.CreateNode(
        NodeTypes::Scene, [&](SGNode*) { inner = g.CreateNode(NodeTypes::Camera, nullptr, nullptr); }, nullptr);
    EXPECT_TRUE(g.Contains(inner));
    EXPECT_EQ(announced, std::vector<NodeTypes>{NodeTypes::Scene});
}

TEST(SceneGraph, InitThatCreatesANodeWithItsOwnInitStaysSilent)
{
    SGraph g;
    std::vector<NodeTypes> announced;
    int changes = 0;
    g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode* n) { announced.push_back(n->type); }));
    g.propertyChangedCallbacks.push_back(OnProperty([&](SGNode*, const uint32_t&, void*) { ++changes; }));
    g.CreateNode(
        NodeTypes::Scene,
        [&](SGNode* scene) {
            SGNode* cam = g.CreateNode(NodeTypes::Camera, Stamp(g), nullptr);
            EXPECT_FALSE(g.notificationsEnabled);
            scene->properties.SetProperty(KZR_SCENE_CAMERA, cam);
            scene->NotifyPropertyChanged(KZR_SCENE_CAMERA);
        },
        nullptr);
    EXPECT_TRUE(g.notificationsEnabled);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(announced, std::vector<NodeTypes>{NodeTypes::Scene});
}

TEST(SceneGraph, CallbackAppendedDuringDispatchRunsFromTheNextEvent)
{
    SGraph g;
    int late = 0;
    g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode*) {
        // Appending may reallocate the list while it is being walked.
        for (int i = 0; i < 16; ++i) g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode*) { ++late; }));
    }));
    g.CreateNode(NodeTypes::Scene, nullptr, nullptr);
    EXPECT_EQ(late, 0);
    g.CreateNode(NodeTypes::Scene, nullptr, nullptr);
    EXPECT_EQ(late, 16);
}

TEST(SceneGraph, SwitchedOffNotificationsSilenceCreationAndDeletion)
{
    SGraph g;
    int calls = 0;
    g.nodeCreatedCallbacks.push_back(OnNode([&](SGNode*) { ++calls; }));
    g.nodeDeletedCallbacks.push_back(OnNode([&](SGNode*) { ++calls; }));
    g.notificationsEnabled = false;
    SGNode* n = g.CreateNode(NodeTypes::Scene, nullptr, nullptr);
    g.DeleteNode(n);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(g.NodeCount(), 0u);
}

TEST(SceneGraph, DestructionRunsNoCallback)
{
    int calls = 0;
    {
        SGraph g;
        g.nodeDeletedCallbacks.push_back(OnNode([&](SGNode*) { ++calls; }));
        g.propertyChangedCallbacks.push_back(OnProperty([&](SGNode*, const uint32_t&, void*) { ++calls; }));
        for (int i = 0; i < 10; ++i) g.CreateNode(NodeTypes::Camera, nullptr, nullptr);
    }
    EXPECT_EQ(calls, 0);
}

// Values for a node that reads another node when it goes: a graph's
// destruction may get there after the templates are gone. `alive` tells
// whether the node holding the flag is still whole. Moved-from values do
// nothing when they go.
struct AliveFlag {
    std::shared_ptr<bool> alive;
    explicit AliveFlag(std::shared_ptr<bool> flag) : alive(std::move(flag)) {}
    AliveFlag(const AliveFlag&) = default;
    AliveFlag(AliveFlag&& other) noexcept : alive(std::move(other.alive)) {}
    ~AliveFlag()
    {
        if (alive) *alive = false;
    }
};
struct ReadsNodeWhenDestroyed {
    SGNode* other = nullptr;
    std::shared_ptr<bool> otherAlive;
    std::shared_ptr<int> reads;
    ReadsNodeWhenDestroyed(SGNode* node, std::shared_ptr<bool> alive, std::shared_ptr<int> count)
        : other(node), otherAlive(std::move(alive)), reads(std::move(count))
    {
    }
    ReadsNodeWhenDestroyed(const ReadsNodeWhenDestroyed&) = default;
    ReadsNodeWhenDestroyed(ReadsNodeWhenDestroyed&& from) noexcept
        : other(std::exchange(from.other, nullptr)), otherAlive(std::move(from.otherAlive)), reads(std::move(from.reads))
    {
    }
    ~ReadsNodeWhenDestroyed()
    {
        if (other != nullptr && *otherAlive && other->properties.Find(KZR_OBJECT_UNIQUE_ID) != nullptr) ++*reads;
    }
};

TEST(SceneGraph, NodesOutlivingTheTemplatesStillReachTheirKeys)
{
    auto reads = std::make_shared<int>(0);
    {
        SGraph g;
        SGNode* first = g.CreateNode(NodeTypes::Camera, nullptr, nullptr);
        SGNode* second = g.CreateNode(NodeTypes::Camera, nullptr, nullptr);
        auto firstAlive = std::make_shared<bool>(true);
        auto secondAlive = std::make_shared<bool>(true);
        first->properties.AddProperty(1u, ReadsNodeWhenDestroyed(second, secondAlive, reads));
        first->properties.AddProperty(2u, AliveFlag(firstAlive));
        second->properties.AddProperty(1u, ReadsNodeWhenDestroyed(first, firstAlive, reads));
        second->properties.AddProperty(2u, AliveFlag(secondAlive));
        g.DeleteNode(g.CreateNode(NodeTypes::Camera, nullptr, nullptr));
        EXPECT_EQ(*reads, 0);
    }
    // The node that goes first reads the other one, whose templates are gone.
    EXPECT_EQ(*reads, 1);
}

TEST(SceneGraph, DeletingTheNodeThatHoldsTheLastGraphReference)
{
    auto g = std::make_shared<SGraph>();
    std::weak_ptr<SGraph> watch = g;
    SGNode* ctx = g->CreateNode(NodeTypes::Context, nullptr, nullptr);
    ctx->properties.AddProperty(KZR_NODE_SCENE_GRAPH, SGraphPtr(g));
    SGraph* raw = g.get();
    g.reset();
    ASSERT_FALSE(watch.expired());
    raw->DeleteNode(ctx);  // destroys the graph from inside; must not touch it afterwards
    EXPECT_TRUE(watch.expired());
}

// A node deleted while the graph surely outlives it leaves its memory for the
// next node of its size, which starts from its template like any other; the
// deleted callbacks still see it whole, a node of another size gets memory of
// its own, and the graph frees what it kept when it goes (leak checker).
TEST(SceneGraph, OutlivedNodeLeavesItsMemoryToTheNextOfItsSize)
{
    SGraph g;
    std::vector<float> seen;
    g.nodeDeletedCallbacks.push_back(OnNode([&](SGNode* n) {
        seen.push_back(n->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH));
    }, {NodeTypes::Camera}));
    const float focal = g.templates.Find(NodeTypes::Camera)->GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH);
    // The first node of a type settles the size of the ones after it.
    g.DeleteNode(g.CreateNode(NodeTypes::Camera, Stamp(g), nullptr));
    seen.clear();

    SGNode* first = g.CreateNode(NodeTypes::Camera, Stamp(g), nullptr);
    first->properties.SetProperty(KZR_CAMERA_FOCAL_LENGTH, 80.0f);
    first->properties.SetProperty(KZR_OBJECT_NAME, SGString(std::string(200, 'n')));
    g.DeleteOutlivedNode(first);
    EXPECT_EQ(seen, std::vector<float>{80.0f});
    EXPECT_FALSE(g.Contains(first));

    SGNode* scene = g.CreateNode(NodeTypes::Scene, Stamp(g), nullptr);
    EXPECT_NE(scene, first);
    SGNode* second = g.CreateNode(NodeTypes::Camera, Stamp(g), nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH), focal);
    EXPECT_EQ(second->properties.GetProperty<SGString>(KZR_OBJECT_NAME), SGString());
    EXPECT_EQ(second->properties.GetProperty<SGUInt>(KZR_OBJECT_UNIQUE_ID), 1004u);
    EXPECT_EQ(g.NodeCount(), 2u);

    // Unknown nodes are ignored; the scene's memory is kept in turn.
    g.DeleteOutlivedNode(reinterpret_cast<SGNode*>(0x1000));
    g.DeleteOutlivedNode(scene);
    g.DeleteOutlivedNode(second);
    EXPECT_EQ(g.NodeCount(), 0u);
}

// A factory with a replaceable template property, to see what new nodes make
// of it.
struct TestFactory : TemplateFactory {
    TestFactory() { templates[NodeTypes::Scene].AddProperty(7u, 1.0f, true); }
};

TEST(SceneGraph, ReplaceableTemplatePropertyArrivesFixed)
{
    ObrinSG::SceneGraph<NodeTypes, uint32_t, SGPropertySet, KzrContext, TestFactory> g;
    auto* n = g.CreateNode(NodeTypes::Scene, nullptr, nullptr);
    EXPECT_FALSE(n->properties.GetIProperty(7u).replaceable);
    EXPECT_THROW(n->properties.SetProperty(7u, SGInt{1}), ObrinSG::property_type_error);
    EXPECT_EQ(n->properties.GetProperty<float>(7u), 1.0f);
}

} // namespace
