// The engine's mirror of the core scene graph: objects made per core node,
// scene membership following the notices, and deletion detaching and
// releasing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <ChangeRecords.h>
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/BoundContextSupport.h"
#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"
#include <Base/NodeType.h>

namespace
{
using MirrorCtx = tarneltest::MirrorContext;

// Checks which engine object stands behind a freshly created core node. Six core light types share
// the one engine light kind, while sphere and disk lights have no engine object at all.
TEST(SceneMirror, EngineKindPerType)
{
    MirrorCtx ctx;
    struct Case
    {
        NodeTypes type;
        int kind; // engine node kind, -1: no engine object
    };
    const Case cases[] = {
        {NodeTypes::Scene, Tarnel::NODE_SCENE},      {NodeTypes::Camera, Tarnel::NODE_CAMERA},
        {NodeTypes::PointLight, Tarnel::NODE_LIGHT}, {NodeTypes::DirectionalLight, Tarnel::NODE_LIGHT},
        {NodeTypes::SpotLight, Tarnel::NODE_LIGHT},  {NodeTypes::IESLight, Tarnel::NODE_LIGHT},
        {NodeTypes::EnvironmentLight, Tarnel::NODE_LIGHT},
        {NodeTypes::SkyLight, Tarnel::NODE_LIGHT},  {NodeTypes::SphereLight, -1},
        {NodeTypes::DiskLight, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        SGNode* n = ctx.create(c.type);
        if (c.kind < 0)
        {
            // The key itself must be absent; a key holding null would fail here.
            EXPECT_FALSE(n->properties.HasProperty(Tarnel::kEngineNodeKey));
            continue;
        }
        Tarnel::Node* engine = Tarnel::engineNodeOf(n);
        // Stops the test on null, since the next call passes the pointer to the engine.
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(ctx.api().getNodeType(engine), c.kind);
    }
    // Meshes come from a helper that builds a triangle, so they are checked outside the table.
    SGNode* mesh = ctx.triangle();
    EXPECT_EQ(ctx.api().getNodeType(Tarnel::engineNodeOf(mesh)), Tarnel::NODE_SHAPE);

    SGNode* system = ctx.create(NodeTypes::MaterialSystem);
    // Pins the size of the node type set found on a new material system; adding or removing a type
    // means changing this number.
    EXPECT_EQ(system->properties.GetProperty<SGMaterialNodeTypeSet>(KZR_MATERIAL_SYSTEM_NODE_TYPES).size(), 44u);
}

// Checks the conversion from millimetre settings to engine lens values, first with a full sensor
// size and then with a negative height.
TEST(SceneMirror, CameraLensFromPhysicalSettings)
{
    MirrorCtx ctx;
    SGNode* camera = ctx.create(NodeTypes::Camera);
    camera->properties.SetProperty(KZR_CAMERA_FOCAL_LENGTH, 50.0f);
    camera->properties.SetProperty(KZR_CAMERA_FSTOP, 2.0f);
    camera->properties.SetProperty(KZR_CAMERA_SENSOR_SIZE, Kaltor::float2(36.0f, 24.0f));
    // The settings are only stored above, with no change notice; this call carries them to the
    // engine.
    ctx.renderer.ResetCameraLensParams(camera);
    Tarnel::Node* engine = Tarnel::engineNodeOf(camera);
    float v[4] = {};
    ctx.api().get(engine, "fov", v);
    // The field of view is vertical and in degrees: half the height over the focal length is 12 /
    // 50 = 0.24, and twice its arctangent is about 27 degrees. The width of 36 plays no part.
    EXPECT_NEAR(v[0], 2.0 * std::atan(0.24) * 180.0 / M_PI, 1e-3);
    ctx.api().get(engine, "lensr", v);
    // Lens radius in metres: 50 mm / f-number 2 gives a 25 mm aperture, half of which is 12.5 mm
    // or 0.0125.
    EXPECT_NEAR(v[0], 0.0125f, 1e-6);
    ctx.api().get(engine, "sensorsize", v);
    EXPECT_NEAR(v[0], 0.036f, 1e-6);
    EXPECT_NEAR(v[1], 0.024f, 1e-6);

    camera->properties.SetProperty(KZR_CAMERA_SENSOR_SIZE, Kaltor::float2(36.0f, -1.0f));
    ctx.renderer.ResetCameraLensParams(camera);
    ctx.api().get(engine, "fov", v);
    // A height of -1 is not used for the angle: the expected value is still the one for 24 mm.
    EXPECT_NEAR(v[0], 2.0 * std::atan(0.24) * 180.0 / M_PI, 1e-3);
    ctx.api().get(engine, "sensorsize", v);
    // The negative height arrives unscaled, as -1 and not as -0.001.
    EXPECT_EQ(v[1], -1.0f);
}

// Follows one scene through added and removed members, a refused notice and camera changes. The
// steps build on each other, so the counts depend on their order.
TEST(SceneMirror, MembershipAndEnvironmentLights)
{
    MirrorCtx ctx;
    SGNode* scene = ctx.create(NodeTypes::Scene);
    Tarnel::Node* engineScene = Tarnel::engineNodeOf(scene);
    SGNode* mesh = ctx.triangle();
    ctx.change(scene, KZR_SCENE_SHAPE_LIST, mesh, NodeListChange::Added);
    EXPECT_EQ(ctx.api().getNNodes(engineScene, Tarnel::NODE_SHAPE), 1);

    SGNode* env1 = ctx.create(NodeTypes::EnvironmentLight);
    SGNode* env2 = ctx.create(NodeTypes::SkyLight);
    SGNode* point = ctx.create(NodeTypes::PointLight);
    ctx.change(scene, KZR_SCENE_LIGHT_LIST, env1, NodeListChange::Added);
    ctx.change(scene, KZR_SCENE_LIGHT_LIST, point, NodeListChange::Added);
    EXPECT_EQ(ctx.api().getNNodes(engineScene, Tarnel::NODE_LIGHT), 2);
    ctx.change(scene, KZR_SCENE_LIGHT_LIST, env2, NodeListChange::Added);
    ctx.change(scene, KZR_SCENE_LIGHT_LIST, point, NodeListChange::Removed);
    // 2 + 1 - 1 = 2: the environment light and the sky light both stay members, so the second does
    // not displace the first.
    EXPECT_EQ(ctx.api().getNNodes(engineScene, Tarnel::NODE_LIGHT), 2);

    // A curve notice naming a mesh is refused before any engine call.
    NodeListChange wrong{NodeListChange::Added, mesh, scene};
    try
    {
        // Sent directly with a hand-made record, because the refusal of the notice itself is under
        // test. The catch block then checks both code and message.
        scene->NotifyPropertyChanged(KZR_SCENE_CURVE_LIST, &wrong);
        ADD_FAILURE() << "no error";
    }
    catch (const ObException& e)
    {
        EXPECT_EQ(e.GetErrorCode(), KZR_ERROR_INTERNAL_ERROR);
        EXPECT_STREQ(e.what(), "TarnelContext::SetParameter can't apply the setting");
    }

    // The camera becomes current; a null camera changes nothing.
    SGNode* camera = ctx.create(NodeTypes::Camera);
    scene->properties.SetProperty(KZR_SCENE_CAMERA, camera);
    // The notice carries no data, so the property has to be set before it is sent.
    scene->NotifyPropertyChanged(KZR_SCENE_CAMERA, nullptr);
    EXPECT_EQ(ctx.api().getCurrent(nullptr, Tarnel::NODE_CAMERA), Tarnel::engineNodeOf(camera));
    // The cast stores a null of node pointer type; a bare nullptr has a type of its own.
    scene->properties.SetProperty(KZR_SCENE_CAMERA, static_cast<SGNode*>(nullptr));
    scene->NotifyPropertyChanged(KZR_SCENE_CAMERA, nullptr);
    EXPECT_EQ(ctx.api().getCurrent(nullptr, Tarnel::NODE_CAMERA), Tarnel::engineNodeOf(camera));
    // Clearing a background the scene never had makes no call.
    scene->NotifyPropertyChanged(KZR_SCENE_BACKGROUND_IMAGE, nullptr);
    EXPECT_EQ(Tarnel::Api::getError(), 0);
}

// Puts one mesh in two scenes and deletes it through the graph, then checks the notices, the
// engine's membership counts and the core list.
TEST(SceneMirror, DeletingAMeshDetachesItFromEveryScene)
{
    MirrorCtx ctx;
    SGNode* a = ctx.create(NodeTypes::Scene);
    SGNode* b = ctx.create(NodeTypes::Scene);
    SGNode* mesh = ctx.triangle();
    ctx.change(a, KZR_SCENE_SHAPE_LIST, mesh, NodeListChange::Added);
    ctx.change(b, KZR_SCENE_SHAPE_LIST, mesh, NodeListChange::Added);

    std::vector<SGNode*> detachedFrom;
    SGraph::Callback watch;
    watch.onProperty = [&](SGNode* n, const SGKey& key, void* data) {
        // Notices may come without data, as the camera ones above do, so data is tested before it
        // is read as a list change.
        if (key == KZR_SCENE_SHAPE_LIST && data &&
            static_cast<NodeListChange*>(data)->op == NodeListChange::Removed)
            detachedFrom.push_back(n);
    };
    ctx.graph->propertyChangedCallbacks.push_back(watch);
    ctx.graph->DeleteNode(mesh);
    // One removal notice per scene; a repeated notice would make this 3.
    EXPECT_EQ(detachedFrom.size(), 2u);
    EXPECT_EQ(ctx.api().getNNodes(Tarnel::engineNodeOf(a), Tarnel::NODE_SHAPE), 0);
    EXPECT_EQ(ctx.api().getNNodes(Tarnel::engineNodeOf(b), Tarnel::NODE_SHAPE), 0);
    EXPECT_TRUE(a->properties.GetProperty<SGNodeSet>(KZR_SCENE_SHAPE_LIST).empty());
    // The watcher writes to a local vector that is destroyed before ctx, so it must not stay
    // registered during teardown. It is still the last entry, which is why pop_back removes the
    // right one.
    ctx.graph->propertyChangedCallbacks.pop_back();

    // A scene deleted records a null environment light; a light deleted after
    // the context node skips the detach.
    SGNode* light = ctx.create(NodeTypes::PointLight);
    ctx.change(a, KZR_SCENE_LIGHT_LIST, light, NodeListChange::Added);
    // Reports the context node as deleted without deleting it, so ctx stays usable while the
    // renderer has no context node.
    ctx.renderer.OnNodeDeleted(&ctx.node);
    EXPECT_EQ(ctx.renderer.getContextNode(), nullptr);
    // The light was added to scene a and never removed, so this deletion meets a light that still
    // has a membership.
    EXPECT_NO_THROW(ctx.graph->DeleteNode(light));
}
} // namespace
