// Core property changes reach the engine: context keys by their value form
// (with the engine's clamps behind them), camera keys with the camera bit,
// and node names.
#include "ContextNodeFixture.h"

#include "Common/KeyHash.h"
#include "Common/FrameBufferBase.h"
#include "Core/AovInfo.h"
#include "Core/Camera.h"
#include "Core/LightBase.h"
#include "Core/PolygonMesh.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/Texture/UdimTexture.h"
#include "Core/KzrPlugin/KZRNodeEx_Base.h"
#include "Core/KzrPlugin/KZRNodeEx_Shape.h"
#include "Math/Quaternion.h"

#include <ChangeRecords.h>

#include <Kaltor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace nexttest
{
namespace propertychange
{
using float4 = Tarnel::float4;

// Fixture for the tests below. A test stores a value on a graph node, sends the change notice,
// then reads the result from the engine side: the options, the mirrored engine object or the
// renderer's change word. Nodes a test creates go into made, so that they are deleted even when an
// ASSERT ends the test early.
class PropertyChangeTest : public ContextNodeFixture
{
protected:
    void SetUp() override { initialize(0); }
    // The loop needs the graph, so the nodes go before the base class tears down. The list is
    // cleared so that it keeps no pointers to deleted nodes.
    void TearDown() override
    {
        for (SGNode* n : made)
            graph->DeleteNode(n);
        made.clear();
        ContextNodeFixture::TearDown();
    }
    // Stores a value of any type under key (replacing what the core put
    // there), without a notice.
    template <class T>
    static void put(SGNode* target, uint32_t key, T value)
    {
        SGPropertySet& p = target->properties;
        // A missing key is added; an existing one is first marked replaceable and then
        // overwritten. The flag is set before SetProperty because the new value takes the place of
        // one the core stored.
        if (!p.HasProperty(key))
            p.AddProperty(key, std::move(value), true);
        else
        {
            p.GetIProperty(key).replaceable = true;
            p.SetProperty(key, std::move(value));
        }
    }
    // The value is stored before the notice goes out, and the notice carries a null payload, so
    // the receiver has to read the value from the property set. T is deduced from the argument,
    // which is why callers spell out SGUInt(2) or SGString(...) instead of passing plain literals.
    // If the notice fails, the new value is already in the node. Changes that need a payload
    // bypass this helper.
    template <class T>
    void change(SGNode* target, uint32_t key, T value)
    {
        put(target, key, std::move(value));
        target->NotifyPropertyChanged(key, nullptr);
    }
    // Raw pointers to nodes that TearDown deletes. A test must not delete a listed node itself, or
    // it would be deleted twice.
    std::vector<SGNode*> made;
};

TEST_F(PropertyChangeTest, ContextKeysByValueForm)
{
    TarnelNext::Options& o = options();
    // The inputs here lie outside what the options keep, so the value read differs from the value
    // stored: depth 2 becomes 4, and 0 iterations or recursions become 1.
    change(node, KZR_CONTEXT_RUSSIAN_ROULETTE_DEPTH, SGUInt(2));
    EXPECT_EQ(o.m_rrDepth, 4);
    change(node, KZR_CONTEXT_ITERATIONS, SGUInt(0));
    EXPECT_EQ(o.m_iterations, 1);
    change(node, KZR_CONTEXT_MAX_RECURSION, SGUInt(0));
    EXPECT_EQ(o.m_maxrecursion, 1);
    // Two negative floats are handled differently: the LOD offset loses its sign, -2 becoming 2,
    // while the ray length is cut off at 0.
    change(node, KZR_CONTEXT_MIPMAP_LOD_OFFSET, -2.0f);
    EXPECT_EQ(o.m_mipmapLodOffset, 2.0f);
    change(node, KZR_CONTEXT_AO_RAY_LENGTH, -1.0f);
    EXPECT_EQ(o.m_aoRayLength, 0.0f);
    // A flag: any non-zero value is 1.
    change(node, KZR_CONTEXT_X_FLIP, SGUInt(7));
    EXPECT_EQ(o.m_xFlip, 1);
    change(node, KZR_CONTEXT_X_FLIP, SGUInt(0));
    EXPECT_EQ(o.m_xFlip, 0);
    // Internal contour parameters: flags as 1 and 0, numbers as they are.
    change(node, KZR_CONTEXT_CONTOUR_USE_OBJECTID, SGUInt(5));
    // Internal parameters are floats found by the hash of their name, so flag 5 arrives as 1.0f.
    // The antialiasing value 0.75 below would come out as 1 if it were treated as a flag too.
    EXPECT_EQ(o.m_internalParameters[TarnelNext::keyHash("contour.objid")], 1.0f);
    change(node, KZR_CONTEXT_CONTOUR_ANTIALIASING, 0.75f);
    EXPECT_EQ(o.m_internalParameters[TarnelNext::keyHash("contour.antialiasing")], 0.75f);
    // The integrator names go to the engine itself; 255 characters fit, a
    // name that does not fit its field is refused (-12) and changes nothing.
    change(node, KZR_CONTEXT_CPUINTEGRATOR, SGString(std::string(255, 'y')));
    // 255 characters and the terminating zero take 256 bytes; one more character would need 257.
    EXPECT_EQ(std::strlen(facade().getState().m_integratorCpu), 255u);
    // A short name is set first, so that the check after the refusal can tell an untouched field
    // from one filled with a shortened run of x.
    change(node, KZR_CONTEXT_CPUINTEGRATOR, SGString("cpuintegrator"));
    EXPECT_STREQ(facade().getState().m_integratorCpu, "cpuintegrator");
    // The long name is already in the node's property when the notice fails; what must stay as it
    // was is the engine's copy.
    EXPECT_EQ(obFailure([&] { change(node, KZR_CONTEXT_CPUINTEGRATOR, SGString(std::string(256, 'x'))); }).first,
              -12);
    EXPECT_STREQ(facade().getState().m_integratorCpu, "cpuintegrator");
    // The render mode reaches the options as the engine's stage.
    change(node, KZR_CONTEXT_RENDER_MODE, SGUInt(10));
    // The mapping is a translation and not a copy: 10 becomes 0x102 and 4 becomes 6. The refused
    // mode 11 must leave the 6 of the step before it.
    EXPECT_EQ(o.m_renderMode, 0x102);
    change(node, KZR_CONTEXT_RENDER_MODE, SGUInt(KZR_RENDER_MODE_GLOBAL_ILLUMINATION));
    EXPECT_EQ(o.m_renderMode, 0xFFFF);
    change(node, KZR_CONTEXT_RENDER_MODE, SGUInt(4));
    EXPECT_EQ(o.m_renderMode, 6);
    EXPECT_EQ(obFailure([&] { change(node, KZR_CONTEXT_RENDER_MODE, SGUInt(11)); }),
              failure(-18, "invalid KZR value"));
    EXPECT_EQ(o.m_renderMode, 6);
}

TEST_F(PropertyChangeTest, CameraKeysMarkTheCamera)
{
    SGNode* camera = graph->CreateNode(NodeTypes::Camera, SGraph::InitFunction([](SGNode*) {}), nullptr);
    made.push_back(camera);
    auto* engineCamera = static_cast<TarnelNext::Camera*>(RendererTarnelNext::handleOf(camera));
    ASSERT_NE(engineCamera, nullptr);
    // The order of the cases matters: modes 0 and 8 expect type 1 because the case before them,
    // mode 2, set it. Placed after mode 7 they would have to expect 6.
    struct Case
    {
        uint32_t mode;
        uint32_t type;
    };
    // Modes 1 to 7 are types 0 to 6; other modes leave the type.
    for (const Case c : {Case{7, 6}, Case{1, 0}, Case{2, 1}, Case{0, 1}, Case{8, 1}})
    {
        RendererTarnelNext::RendererNext& r = *renderer;
        // The cast makes the stored property a kzr_camera_mode, also for the numbers 0 and 8 that
        // select no type.
        change(camera, KZR_CAMERA_MODE, static_cast<kzr_camera_mode>(c.mode));
        EXPECT_EQ(engineCamera->getData().m_type, c.type) << c.mode;
        EXPECT_NE(r.GetChangeWord() & 128u, 0u);
    }
    // Linear motion: the transform's translation plus the motion at step 1.
    Kaltor::matrix m;
    // Row 3 of the matrix holds the translation, here (1, 2, 3).
    m[3][0] = 1;
    m[3][1] = 2;
    m[3][2] = 3;
    change(camera, KZR_CAMERA_TRANSFORM, m);
    // Step 1 is the sum of translation and motion: x is 1 + 0.5 = 1.5 and z is 3 - 1 = 2. Step 0
    // keeps the plain translation.
    change(camera, KZR_CAMERA_LINEAR_MOTION, Kaltor::float3(0.5f, 0.5f, -1.0f));
    EXPECT_EQ(engineCamera->getTranslation(0).x, 1.0f);
    EXPECT_EQ(engineCamera->getTranslation(1).x, 1.5f);
    EXPECT_EQ(engineCamera->getTranslation(1).z, 2.0f);
    change(camera, KZR_CAMERA_NEAR_PLANE, 0.25f);
    float x = 0, y = 0, z = 0, w = 0;
    // The getter fills four floats whatever the key; the near plane is in the first.
    facade().onGetF4(engineCamera, "near", &x, &y, &z, &w);
    EXPECT_EQ(x, 0.25f);
}

TEST_F(PropertyChangeTest, SceneMembersAndTheContextSceneMarkTheirBits)
{
    const auto make = [&](NodeTypes type) {
        SGNode* n = graph->CreateNode(type, SGraph::InitFunction([](SGNode*) {}), nullptr);
        made.push_back(n);
        return n;
    };
    // The 8 by 8 size matches the tile that the cleared helper renders below.
    SGNode* fb = graph->CreateNode(NodeTypes::FrameBuffer, SGraph::InitFunction([](SGNode* n) {
                                       n->properties.SetProperty(KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
                                       n->properties.SetProperty(KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{8, 8});
                                   }),
                                   nullptr);
    made.push_back(fb);
    renderer->SetColorFrameBuffer(RendererTarnelNext::handleOf(fb));
    SGNode* scene = make(NodeTypes::Scene);
    SGNode* camera = make(NodeTypes::Camera);
    change(node, KZR_CONTEXT_SCENE, scene);
    // The notice from change() has a null payload. This direct call passes the scene itself as the
    // payload, which is the form the later scene checks use as well.
    renderer->OnPropertyChanged(node, KZR_CONTEXT_SCENE, scene);
    ASSERT_NE(renderer->GetCurrentScene(), nullptr);
    change(scene, 0x706u, camera);
    // A render that succeeds clears the change word.
    const auto cleared = [&] {
        // ASSERT_EQ inside a lambda returns from the lambda alone, so a failure here is reported
        // while the test body carries on.
        renderer->RenderTile(0, 8, 0, 8);
        ASSERT_EQ(renderer->GetChangeWord(), 0u);
    };
    // The bits are the whole expected change word, not a mask: a spot light gives 4 + 1 = 5, a
    // directional light 4 alone, and a mesh 8 + 1 = 9.
    struct Case
    {
        NodeTypes type;
        uint32_t key;
        uint32_t bits;
    };
    for (const Case c : {Case{NodeTypes::SpotLight, 0x705, 5}, Case{NodeTypes::DirectionalLight, 0x705, 4},
                         Case{NodeTypes::Mesh, 0x704, 9}})
    {
        // The member is created before the word is cleared, so that bits set by its creation do
        // not count towards the check.
        SGNode* member = make(c.type);
        cleared();
        // The payload is passed as an untyped address, so the order and types of these two fields
        // are part of the contract with the receiver: operation first, then the node.
        struct
        {
            uint32_t operation;
            SGNode* node;
        } record{0, member};
        renderer->OnPropertyChanged(scene, c.key, &record);
        EXPECT_EQ(renderer->GetChangeWord(), c.bits) << int(c.type);
        // Clearing again makes the second check depend on operation 1 alone; without it the bits
        // left by operation 0 would satisfy it.
        cleared();
        record.operation = 1;
        renderer->OnPropertyChanged(scene, c.key, &record);
        EXPECT_EQ(renderer->GetChangeWord(), c.bits) << int(c.type);
    }
    // The same scene again changes nothing; another scene changes all.
    cleared();
    renderer->OnPropertyChanged(node, KZR_CONTEXT_SCENE, scene);
    EXPECT_EQ(renderer->GetChangeWord(), 0u);
    SGNode* other = make(NodeTypes::Scene);
    renderer->OnPropertyChanged(node, KZR_CONTEXT_SCENE, other);
    EXPECT_EQ(renderer->GetChangeWord(), 0xFFFFFFFFu);
    // The scene and the frame buffer are detached before TearDown deletes their nodes, so the
    // renderer is not left holding them. The typed null below keeps the property an SGNode*; a
    // bare nullptr would deduce std::nullptr_t.
    renderer->OnPropertyChanged(node, KZR_CONTEXT_SCENE, nullptr);
    EXPECT_EQ(renderer->GetCurrentScene(), nullptr);
    change(node, KZR_CONTEXT_SCENE, static_cast<SGNode*>(nullptr));
    renderer->SetColorFrameBuffer(nullptr);
}

TEST_F(PropertyChangeTest, LightAndShapeKeys)
{
    const auto make = [&](NodeTypes type) {
        SGNode* n = graph->CreateNode(type, SGraph::InitFunction([](SGNode*) {}), nullptr);
        made.push_back(n);
        return n;
    };
    SGNode* point = make(NodeTypes::PointLight);
    // The handle is taken as a Tarnel::Node first and then cast down to the light type, which lets
    // the compiler adjust the address if the class layout needs it.
    auto* engineLight = static_cast<TarnelNext::LightBase*>(static_cast<Tarnel::Node*>(RendererTarnelNext::handleOf(point)));
    ASSERT_NE(engineLight, nullptr);
    // Radiant power times the point light factor reaches the light's setter;
    // the light reads it back as it stores it.
    void* other = facade().onCreate(KzrBackend::Light, 0);
    // A second light receives the scaled power (1, 2, 3) directly and serves as the reference.
    // Both values pass through the same setter, so they can be compared exactly, without knowing
    // how the light stores them.
    facade().onSetF4(other, "intensity", 4.0260258f * 1.0f, 4.0260258f * 2.0f, 4.0260258f * 3.0f, 0);
    change(point, KZR_POINT_LIGHT_RADIANT_POWER, Kaltor::float3(1, 2, 3));
    const float4 got = engineLight->getIntensity();
    const float4 expected = static_cast<TarnelNext::LightBase*>(static_cast<Tarnel::Node*>(other))->getIntensity();
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.z, expected.z);
    // This light was made through the facade and is not in made, so the test has to delete it.
    facade().onDelete(other);
    EXPECT_NE(renderer->GetChangeWord() & 4u, 0u);
    // The light transform: the translation row and the orientation of rows
    // 1 and 2; an identity matrix is no turn.
    Kaltor::matrix m;
    m[3][0] = 1;
    m[3][1] = 2;
    m[3][2] = 3;
    change(point, KZR_LIGHT_TRANSFORM, m);
    EXPECT_EQ(engineLight->getTranslation(0).y, 2.0f);
    const float4 q = engineLight->getQuaternion(0);
    // q and -q describe the same rotation, hence the absolute value: a w of 1 or -1 in a unit
    // quaternion means no turn.
    EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-6f);

    SGNode* mesh = make(NodeTypes::Mesh);
    auto& shape = *static_cast<TarnelNext::TransformNode*>(static_cast<Tarnel::Node*>(RendererTarnelNext::handleOf(mesh)));
    // Starting with the low 16 flags set shows both halves of the effect: light visibility 0
    // clears the bits 0x1000, 0x400 and 0x100 and leaves 0xEAFF, so the other flags are untouched.
    shape.setFlags(0xFFFF);
    change(mesh, KZR_SHAPE_VISIBILITY_LIGHT, SGInt(0));
    EXPECT_EQ(shape.getFlags(), 0xFFFFu & ~0x1500u);
    change(mesh, KZR_SHAPE_SUBDIVISION_BOUNDARYINTEROP, SGUInt(2));
    EXPECT_EQ(static_cast<TarnelNext::PolygonMesh&>(static_cast<TarnelNext::ShapeBase&>(shape)).getBoundaryInterpolation(),
              2u);
    // Value 2 was accepted just above; 3 has no counterpart in the engine and is refused with a
    // message instead of being passed on.
    EXPECT_EQ(obFailure([&] { change(mesh, KZR_SHAPE_SUBDIVISION_BOUNDARYINTEROP, SGUInt(3)); }),
              failure(-18, "no Tarnel key for kzr_subdiv_boundary_interfop_type"));
    EXPECT_EQ(renderer->GetChangeWord() & 1u, 1u);
}

// A shape's transform reaches the engine split into translation, rotation
// and scale, which the engine composes back into the same placement.
TEST_F(PropertyChangeTest, ShapeTransformsAndMotionSteps)
{
    SGNode* mesh = graph->CreateNode(NodeTypes::Mesh, SGraph::InitFunction([](SGNode*) {}), nullptr);
    made.push_back(mesh);
    auto& shape = *static_cast<TarnelNext::TransformNode*>(static_cast<Tarnel::Node*>(RendererTarnelNext::handleOf(mesh)));
    // Compares x, y and z and ignores w. The tolerance allows for rounding when a matrix is split
    // into its parts.
    const auto near3 = [](const float4& a, float x, float y, float z) {
        EXPECT_NEAR(a.x, x, 1e-5f);
        EXPECT_NEAR(a.y, y, 1e-5f);
        EXPECT_NEAR(a.z, z, 1e-5f);
    };
    // Rows are the images of the axes: x -> 2y, y -> -2x, z -> 2z, moved by (1, 2, 3).
    Kaltor::matrix m;
    // Each of the first three rows has length 2, which gives the scale (2, 2, 2). Divided by it,
    // they are a quarter turn about z: x goes to y, and z stays, which the two rotated axes below
    // confirm.
    m[0][0] = 0, m[0][1] = 2, m[1][0] = -2, m[1][1] = 0, m[2][2] = 2;
    m[3][0] = 1, m[3][1] = 2, m[3][2] = 3;
    change(mesh, KZR_SHAPE_TRANSFORM, m);
    near3(shape.getTranslation(0), 1, 2, 3);
    near3(shape.getScale(0), 2, 2, 2);
    near3(Tarnel::qtRotate(shape.getQuaternion(0), {1, 0, 0, 0}), 0, 1, 0);
    near3(Tarnel::qtRotate(shape.getQuaternion(0), {0, 0, 1, 0}), 0, 0, 1);

    // Angular motion turns the rotation further at the second step: another
    // quarter turn about z sends x to -x.
    change(mesh, KZR_SHAPE_ANGULAR_MOTION, Kaltor::float3(0, 0, 1, 1.5707963f));
    near3(Tarnel::qtRotate(shape.getQuaternion(1), {1, 0, 0, 0}), -1, 0, 0);

    // Motion steps: the first matrix of the list is the second step; a
    // count of 0 marks the second step unset.
    Kaltor::matrix step;
    step[3][0] = 5;
    // Step 1 is zeroed beforehand, so the 5 read back must come from the motion matrix.
    shape.setTranslation({0, 0, 0, 0}, 1);
    // The list is stored silently and the count sends the notice. The list must be in place first,
    // because it is read when the count changes.
    put(mesh, KZR_SHAPE_MOTION_TRANSFORMS, SGMatrixVector{step});
    change(mesh, KZR_SHAPE_MOTION_TRANSFORMS_COUNT, SGUInt(1));
    near3(shape.getTranslation(1), 5, 0, 0);
    // The step matrix has no rotation, so it replaces the half turn left by the angular motion: x
    // stays x.
    near3(Tarnel::qtRotate(shape.getQuaternion(1), {1, 0, 0, 0}), 1, 0, 0);
    change(mesh, KZR_SHAPE_MOTION_TRANSFORMS_COUNT, SGUInt(0));
    for (const float4* v : {&shape.getTranslation(1), &shape.getQuaternion(1), &shape.getScale(1)})
    {
        // The unset mark is a bit pattern that is a NaN as a float, and a NaN never compares
        // equal, not even to itself. The bits are therefore copied out and compared as an integer.
        uint32_t bits = 0;
        std::memcpy(&bits, &v->x, sizeof bits);
        EXPECT_EQ(bits, 0xFFFFFFFFu);
    }

    // A matrix that cannot be split fails before any engine call, for the
    // transform, the angular motion and the motion step alike.
    Kaltor::matrix flat = m;
    // Same placement as m, but with the corner element set to 0, which the split rejects.
    flat[3][3] = 0;
    EXPECT_EQ(obFailure([&] { change(mesh, KZR_SHAPE_TRANSFORM, flat); }),
              failure(-22, "OnPropertyChanged: bad matrix"));
    near3(shape.getTranslation(0), 1, 2, 3);
    // The angular motion itself is valid. It fails because the refused matrix stayed in the mesh's
    // transform property, and the rotation is worked out from there.
    EXPECT_EQ(obFailure([&] { change(mesh, KZR_SHAPE_ANGULAR_MOTION, Kaltor::float3(0, 0, 1, 1)); }),
              failure(-22, "OnPropertyChanged: bad matrix"));
    put(mesh, KZR_SHAPE_MOTION_TRANSFORMS, SGMatrixVector{flat});
    EXPECT_EQ(obFailure([&] { change(mesh, KZR_SHAPE_MOTION_TRANSFORMS_COUNT, SGUInt(1)); }),
              failure(-22, "OnPropertyChanged: bad matrix"));
    EXPECT_EQ(renderer->GetChangeWord() & 1u, 1u);

    // The environment light takes the same split and its own message.
    SGNode* environment = graph->CreateNode(NodeTypes::EnvironmentLight, SGraph::InitFunction([](SGNode*) {}), nullptr);
    made.push_back(environment);
    auto& light =
        *static_cast<TarnelNext::TransformNode*>(static_cast<Tarnel::Node*>(RendererTarnelNext::handleOf(environment)));
    change(environment, KZR_LIGHT_TRANSFORM, m);
    near3(Tarnel::qtRotate(light.getQuaternion(0), {1, 0, 0, 0}), 0, 1, 0);
    EXPECT_EQ(obFailure([&] { change(environment, KZR_LIGHT_TRANSFORM, flat); }),
              failure(-22, "OnPropertyChanged: Invalid parameter"));

    // A camera's angular motion turns its orientation at the second step.
    SGNode* camera = graph->CreateNode(NodeTypes::Camera, SGraph::InitFunction([](SGNode*) {}), nullptr);
    made.push_back(camera);
    auto& cam = *static_cast<TarnelNext::TransformNode*>(static_cast<Tarnel::Node*>(RendererTarnelNext::handleOf(camera)));
    // With an identity transform there is no turn to add to, so the same quarter turn sends x to y
    // here, where the mesh above ended at -x.
    change(camera, KZR_CAMERA_TRANSFORM, Kaltor::matrix());
    change(camera, KZR_CAMERA_ANGULAR_MOTION, Kaltor::float3(0, 0, 1, 1.5707963f));
    near3(Tarnel::qtRotate(cam.getQuaternion(1), {1, 0, 0, 0}), 0, 1, 0);
}

// Whole-shape materials go to descriptor 0; per-face groups find the
// descriptor of their material or get a new one.
TEST_F(PropertyChangeTest, ShapeMaterialsAndPerFaceGroups)
{
    // A materialType of 0 stores no type, as for the mesh. Otherwise the type is written in the
    // init function, as part of creating the node.
    const auto make = [&](NodeTypes type, uint32_t materialType = 0) {
        SGNode* n = graph->CreateNode(type, SGraph::InitFunction([=](SGNode* c) {
                                          if (materialType)
                                              put(c, KZR_MATERIAL_NODE_TYPE, static_cast<kzr_material_node_type>(materialType));
                                      }),
                                      nullptr);
        made.push_back(n);
        return n;
    };
    SGNode* mesh = make(NodeTypes::Mesh);
    SGNode* red = make(NodeTypes::MaterialNode, KZR_MATERIAL_NODE_DIFFUSE);
    SGNode* blue = make(NodeTypes::MaterialNode, KZR_MATERIAL_NODE_DIFFUSE);
    // The engine-side mirror of the mesh is kept among the node's own properties. The cast gives
    // null if it is not a shape mirror, which the ASSERT catches before use. The shared pointer is
    // released when the test body ends, before TearDown deletes the node.
    auto shape = std::dynamic_pointer_cast<RendererTarnelNext::KZRNodeEx_Shape>(
        mesh->properties.GetProperty<RendererTarnelNext::MirrorPtr>(RendererTarnelNext::kMirrorKey));
    ASSERT_NE(shape, nullptr);
    // Fetches the descriptor list anew on each call, so descriptors added since are seen; at()
    // throws for a missing index instead of reading past the end.
    const auto surfaceOf = [&](size_t i) {
        void* surface = nullptr;
        facade().onGetN(shape->GetDescriptors().at(i), "surface", &surface);
        return surface;
    };
    change(mesh, KZR_SHAPE_MATERIAL, red);
    EXPECT_EQ(surfaceOf(0), RendererTarnelNext::handleOf(red));
    change(mesh, KZR_SHAPE_DISPLACEMENT_MATERIAL, blue);
    // Displacement and surface share descriptor 0: setting blue as displacement must leave red as
    // the surface.
    const auto* desc = dynamic_cast<const TarnelNext::GraphMaterialDesc*>(
        static_cast<const Tarnel::Node*>(shape->GetDescriptors()[0]));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(static_cast<const void*>(desc->m_displacement), RendererTarnelNext::handleOf(blue));
    EXPECT_EQ(static_cast<const void*>(desc->m_surface), RendererTarnelNext::handleOf(red));

    const int32_t faces[1] = {0};
    // A count of 0 names no faces, yet the group still gets a descriptor, so the search can be
    // tested without geometry. The group is passed as the payload, which change() could not do.
    MaterialFacesChange group{faces, 0, blue};
    renderer->OnPropertyChanged(mesh, KZR_SHAPE_MATERIALS_PER_FACE, &group);
    ASSERT_EQ(shape->GetDescriptors().size(), 2u);
    EXPECT_EQ(surfaceOf(1), RendererTarnelNext::handleOf(blue));
    // The same material again reuses its descriptor; another gets its own.
    renderer->OnPropertyChanged(mesh, KZR_SHAPE_MATERIALS_PER_FACE, &group);
    EXPECT_EQ(shape->GetDescriptors().size(), 2u);
    // Red is already the surface of descriptor 0, but the per-face group does not share it and
    // gets index 2. The list has grown from 1 to 2, stayed at 2, and is now 3.
    group.material = red;
    renderer->OnPropertyChanged(mesh, KZR_SHAPE_MATERIALS_PER_FACE, &group);
    ASSERT_EQ(shape->GetDescriptors().size(), 3u);
    EXPECT_EQ(surfaceOf(2), RendererTarnelNext::handleOf(red));
    // A count no int32 holds is refused; a face outside the mesh too.
    group.count = 1ull << 31;
    EXPECT_EQ(obFailure([&] { renderer->OnPropertyChanged(mesh, KZR_SHAPE_MATERIALS_PER_FACE, &group); }).first,
              KZR_ERROR_INVALID_PARAMETER);
    // With a count of 1, face 0 is looked at. The test gave the mesh no geometry, so even the
    // first face lies outside it.
    group.count = 1;
    EXPECT_EQ(obFailure([&] { renderer->OnPropertyChanged(mesh, KZR_SHAPE_MATERIALS_PER_FACE, &group); }).first,
              KZR_ERROR_INVALID_PARAMETER);
    // A new whole-shape material drops the per-face descriptors.
    change(mesh, KZR_SHAPE_MATERIAL, blue);
    EXPECT_EQ(shape->GetDescriptors().size(), 1u);
    EXPECT_EQ(surfaceOf(0), RendererTarnelNext::handleOf(blue));
}

TEST_F(PropertyChangeTest, AovBinding)
{
    const auto makeFb = [&] {
        SGNode* n = graph->CreateNode(NodeTypes::FrameBuffer, SGraph::InitFunction([](SGNode* f) {
                                          f->properties.SetProperty(KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
                                          f->properties.SetProperty(KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{4, 4});
                                      }),
                                      nullptr);
        made.push_back(n);
        return n;
    };
    SGNode* diffuse = makeFb();
    SGNode* colour = makeFb();
    SGAovNodeMap map;
    map.try_emplace(KZR_AOV_DIRECT_DIFFUSE, diffuse);
    map.try_emplace(KZR_AOV_COLOR, colour);
    store(KZR_CONTEXT_AOV_MAP, std::move(map));
    kzr_aov aov = KZR_AOV_DIRECT_DIFFUSE;
    // The payload points to the identifier of the AOV that changed; the frame buffer bound to it
    // is looked up in the stored map.
    node->NotifyPropertyChanged(KZR_CONTEXT_AOV_MAP, &aov);
    auto* fb = static_cast<TarnelNext::FrameBufferBase*>(RendererTarnelNext::handleOf(diffuse));
    // The options key their AOVs by engine frame buffer. The ASSERT guards the at() below, which
    // throws when the entry is absent.
    ASSERT_EQ(options().m_aovs.count(fb), 1u);
    EXPECT_EQ(options().m_aovs.at(fb)->getId(), 29u);
    EXPECT_STREQ(fb->getLpe(), "C<RD>L");
    // Binding again keeps one entry; unbinding removes it.
    node->NotifyPropertyChanged(KZR_CONTEXT_AOV_MAP, &aov);
    EXPECT_EQ(options().m_aovs.size(), 1u);
    // Unbinding edits the stored map in place: the entry stays, but its node becomes null.
    node->properties.GetProperty<SGAovNodeMap>(KZR_CONTEXT_AOV_MAP).find(aov)->second = nullptr;
    node->NotifyPropertyChanged(KZR_CONTEXT_AOV_MAP, &aov);
    // The colour entry has been in the map from the start, yet the list is empty, since a notice
    // handles just the AOV it names.
    EXPECT_TRUE(options().m_aovs.empty());
    // The colour AOV is the render target's frame buffer.
    aov = KZR_AOV_COLOR;
    node->NotifyPropertyChanged(KZR_CONTEXT_AOV_MAP, &aov);
    EXPECT_EQ(renderer->GetRenderTarget()->frameBuffer, RendererTarnelNext::handleOf(colour));
    // Detaches the colour buffer before TearDown deletes its node.
    renderer->SetColorFrameBuffer(nullptr);
}

TEST_F(PropertyChangeTest, UdimTilesInRangeOnly)
{
    // Builds a square image of side w. The bytes are captured by value, and an empty vector leaves
    // the data pointer unset with a size of 0.
    const auto image = [&](uint32_t w, std::vector<unsigned char> bytes) {
        SGNode* n = graph->CreateNode(NodeTypes::Image, SGraph::InitFunction([=](SGNode* i) {
                                          auto& p = i->properties;
                                          p.SetProperty(KZR_IMAGE_FORMAT, kzr_image_format{4, 1});
                                          p.SetProperty(KZR_IMAGE_DESC, kzr_image_desc{w, w, 1, 0, 0});
                                          SGByteArray data;
                                          if (!bytes.empty())
                                          {
                                              data.reset(new unsigned char[bytes.size()]);
                                              std::memcpy(data.get(), bytes.data(), bytes.size());
                                          }
                                          p.SetProperty(KZR_IMAGE_DATA, data);
                                          p.SetProperty(KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(bytes.size()));
                                      }),
                                      nullptr);
        made.push_back(n);
        return n;
    };
    SGNode* set = image(0, {});
    SGNode* tile = image(1, {1, 2, 3, 4});
    auto* udim = static_cast<TarnelNext::UdimTexture*>(static_cast<Tarnel::Node*>(RendererTarnelNext::handleOf(set)));
    // An image of size 0 without data is mirrored as a UDIM set. The type is checked before udim
    // is used, because the static_cast above does not check it.
    ASSERT_EQ(udim->getTextureType(), TarnelNext::TEX_UDIM);
    SGUIntNodeMap tiles;
    // The two tiles outside the range are in the map as well, so they can be turned away for their
    // number alone and not for being absent.
    tiles.try_emplace(1012u, tile);
    tiles.try_emplace(1000u, tile);
    tiles.try_emplace(1101u, tile);
    set->properties.SetProperty(KZR_IMAGE_UDIM, std::move(tiles));
    const auto tileHandle = static_cast<const TarnelNext::TextureBase*>(
        static_cast<Tarnel::Node*>(RendererTarnelNext::handleOf(tile)));
    // The payload is the tile number itself, carried in the pointer value, not an address to read
    // from. Counting from 1001, tile 1012 has index 11, which is 1 * 10 + 1 and so lands at (1,
    // 1).
    set->NotifyPropertyChanged(KZR_IMAGE_UDIM, reinterpret_cast<void*>(uintptr_t(1012)));
    EXPECT_EQ(udim->getUdim(1, 1), tileHandle);
    // Tiles outside 1001 to 1100 change nothing.
    for (uintptr_t outside : {uintptr_t(1000), uintptr_t(1101), uintptr_t(0)})
        set->NotifyPropertyChanged(KZR_IMAGE_UDIM, reinterpret_cast<void*>(outside));
    // These two places belong to tiles 1001 and 1100, the ends of the range, where a number forced
    // into range would have ended up.
    EXPECT_EQ(udim->getUdim(0, 0), nullptr);
    EXPECT_EQ(udim->getUdim(9, 9), nullptr);
    EXPECT_NE(renderer->GetChangeWord() & 32u, 0u);
}

TEST_F(PropertyChangeTest, MaterialSystemsAreIgnored)
{
    SGNode* system = graph->CreateNode(NodeTypes::MaterialSystem, SGraph::InitFunction([](SGNode*) {}), nullptr);
    made.push_back(system);
    // Code 0 with an empty message is what obFailure gives when the call does not fail.
    EXPECT_EQ(obFailure([&] { renderer->OnPropertyChanged(system, KZR_OBJECT_NAME, nullptr); }), failure(0, ""));
}

TEST_F(PropertyChangeTest, NamesReachTheEngineObject)
{
    SGNode* camera = graph->CreateNode(NodeTypes::Camera, SGraph::InitFunction([](SGNode*) {}), nullptr);
    made.push_back(camera);
    change(camera, KZR_OBJECT_NAME, SGString("main camera"));
    EXPECT_STREQ(static_cast<Tarnel::Node*>(RendererTarnelNext::handleOf(camera))->getName(), "main camera");
    // An overlong name is not an error here, unlike the integrator name: the notice succeeds and
    // the object gets a fixed replacement text instead of keeping "main camera".
    change(camera, KZR_OBJECT_NAME, SGString(std::string(300, 'n')));
    EXPECT_STREQ(static_cast<Tarnel::Node*>(RendererTarnelNext::handleOf(camera))->getName(), "NAME_LENGTH_ERROR");
}
} // namespace propertychange
} // namespace nexttest
