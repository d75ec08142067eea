// The mirror rules: scene membership, shape material descriptors, IES
// profile textures, the two math helpers, and mesh creation through the
// renderer.
#include "ContextNodeFixture.h"

#include "Core/KzrPlugin/KZRNodeEx_Light.h"
#include "Core/KzrPlugin/KZRNodeEx_Scene.h"
#include "Core/KzrPlugin/KZRNodeEx_Shape.h"
#include "Core/LightBase.h"
#include "Core/PolygonMesh.h"

#include <Math/matrix.h>

#include <array>
#include <cmath>
#include <vector>

namespace nexttest
{
namespace mirrornodes
{
using namespace RendererTarnelNext;

constexpr uint32_t kCpuFlag = 0x10;

// A minimal IES profile: one vertical and one horizontal angle.
constexpr const char* kIesProfile = "IESNA:LM-63-2002\n[TEST] mirror\nTILT=NONE\n"
                                    "1 1000 2 3 1 1 2 0 0 0\n1 1 100\n0 45 90\n0\n100 80 50\n";

// Nodes made through create() are listed in made and deleted in TearDown. A test that makes a node
// another way must add it to the list, and one that deletes a node itself must take it off, or
// TearDown would miss it or delete it twice.
class MirrorNodeTest : public ContextNodeFixture
{
protected:
    void SetUp() override { initialize(kCpuFlag, 2); }
    void TearDown() override
    {
        // The nodes go before the base TearDown runs, because graph belongs to the base fixture.
        for (SGNode* n : made)
            graph->DeleteNode(n);
        made.clear();
        ContextNodeFixture::TearDown();
    }
    // No init function is passed, so the node starts with what its type gives it. If CreateNode
    // throws, push_back is not reached and nothing is listed for deletion.
    SGNode* create(NodeTypes type)
    {
        made.push_back(graph->CreateNode(type, SGraph::InitFunction(), nullptr));
        return made.back();
    }
    // The mirror is held by the node itself, as a shared pointer under kMirrorKey. The cast gives
    // null when the mirror is of another class than Mirror, and the returned pointer shares
    // ownership, so a test may keep it in a local.
    template <class Mirror>
    std::shared_ptr<Mirror> mirrorOf(SGNode* n)
    {
        return std::dynamic_pointer_cast<Mirror>(n->properties.GetProperty<MirrorPtr>(kMirrorKey));
    }

    std::vector<SGNode*> made;
};

TEST_F(MirrorNodeTest, SceneMembership)
{
    auto scene = mirrorOf<KZRNodeEx_Scene>(create(NodeTypes::Scene));
    auto envA = mirrorOf<KZRNodeEx_Base>(create(NodeTypes::EnvironmentLight));
    auto envB = mirrorOf<KZRNodeEx_Base>(create(NodeTypes::EnvironmentLight));
    auto point = mirrorOf<KZRNodeEx_Base>(create(NodeTypes::PointLight));
    // A point light joins the members but does not count as the environment light, so
    // GetEnvlight() is still null here.
    scene->AttachNode(point);
    EXPECT_EQ(scene->GetEnvlight(), nullptr);
    // The first environment light attached stays the current one; the second becomes a plain
    // member. Attaching envB twice adds one entry, since the members are a set of handles.
    scene->AttachNode(envA);
    scene->AttachNode(envB);
    scene->AttachNode(envB);
    EXPECT_EQ(scene->GetEnvlight().get(), envA.get());
    EXPECT_EQ(scene->GetMembers(), (std::unordered_set<void*>{point->GetHandle(), envA->GetHandle(),
                                                              envB->GetHandle()}));
    // Detaching the current environment light leaves the scene without one. envB was attached too,
    // but it is not promoted in its place.
    scene->DetachNode(envA);
    EXPECT_EQ(scene->GetEnvlight(), nullptr);
    EXPECT_EQ(scene->GetMembers().count(envA->GetHandle()), 0u);

    auto cameraA = mirrorOf<KZRNodeEx_Camera>(create(NodeTypes::Camera));
    auto cameraB = mirrorOf<KZRNodeEx_Camera>(create(NodeTypes::Camera));
    // A scene has one camera: setting cameraB takes cameraA's handle out of the members, with no
    // detach call for it.
    scene->SetCamera(cameraA);
    scene->SetCamera(cameraB);
    EXPECT_EQ(scene->GetMembers().count(cameraA->GetHandle()), 0u);
    EXPECT_EQ(scene->GetMembers().count(cameraB->GetHandle()), 1u);
    // Detaching the current camera must also reset the camera pointer, not just remove the handle
    // from the members.
    scene->DetachNode(cameraB);
    EXPECT_EQ(scene->GetCamera(), nullptr);

    // Override lights of the environment light join the members.
    SGNode* envNode = create(NodeTypes::EnvironmentLight);
    SGNode* overrideNode = create(NodeTypes::EnvironmentLight);
    // The override is a property of the environment node, so the scene learns of it by reading
    // that node. The members are checked after the prepare call, which is the step that has to run
    // before a render.
    envNode->properties.SetProperty(KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION, overrideNode);
    scene->SetEnvlight(mirrorOf<KZRNodeEx_Light>(envNode));
    scene->PrepareEnvlightOverrideBeforeRendering();
    EXPECT_EQ(scene->GetMembers().count(handleOf(overrideNode)), 1u);
}

TEST_F(MirrorNodeTest, ShapeMaterialDescriptors)
{
    // One triangle: three positions at a stride of 12 bytes, three 4-byte indices, one face of
    // three corners, no normals and no texture coordinates. The arrays are temporaries that die at
    // the end of this statement, so CreateMesh must have copied what it needs by the time it
    // returns.
    SGNode* mesh = renderer->CreateMesh(
        std::array<float, 9>{0, 0, 0, 1, 0, 0, 0, 1, 0}.data(), 3, 12, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr,
        nullptr, nullptr, std::array<int32_t, 3>{0, 1, 2}.data(), 4, nullptr, 0, nullptr, nullptr,
        std::array<int32_t, 1>{3}.data(), 1, nullptr);
    // CreateMesh was called on the renderer directly, so the node has to be listed by hand.
    made.push_back(mesh);
    auto shape = mirrorOf<KZRNodeEx_Shape>(mesh);
    // Creation gave the bound whole-shape descriptor.
    ASSERT_EQ(shape->GetDescriptors().size(), 1u);
    EXPECT_TRUE(shape->IsBound());
    // The pointer is kept to prove that a reset leaves this very descriptor in place, rather than
    // releasing it and making a new one.
    void* first = shape->GetDescriptors()[0];
    shape->ResetPerFace();
    EXPECT_EQ(shape->GetDescriptors(), std::vector<void*>{first});
    // Later descriptors are appended unbound; a reset keeps the first only.
    EXPECT_EQ(shape->CreateMatDescForShape(true), 1u);
    // The return value is the index of the new descriptor: 0 is the one from creation, so the two
    // calls give 1 and 2.
    EXPECT_EQ(shape->CreateMatDescForShape(false), 2u);
    shape->AttachMaterial(3, "surface", nullptr);
    shape->ResetPerFace();
    EXPECT_EQ(shape->GetDescriptors(), std::vector<void*>{first});
    // Destroying drops the bound descriptor too, which a reset would have kept, and clears the
    // bound state.
    shape->DestroyMatDescForShape();
    EXPECT_TRUE(shape->GetDescriptors().empty());
    EXPECT_FALSE(shape->IsBound());
    // Unbound, a reset releases everything.
    shape->CreateMatDescForShape(false);
    shape->ResetPerFace();
    EXPECT_TRUE(shape->GetDescriptors().empty());
}

TEST_F(MirrorNodeTest, IesProfileTextures)
{
    auto light = mirrorOf<KZRNodeEx_Light>(create(NodeTypes::IESLight));
    // The handle is a void pointer to a Tarnel::Node, so it is turned back into that type first
    // and then cast down. Going straight from void* to LightBase would skip any pointer adjustment
    // between the two classes.
    auto* engineLight = static_cast<TarnelNext::LightBase*>(static_cast<Tarnel::Node*>(light->GetHandle()));
    // The profile is passed as text and the last field, the file, stays null. Its text has three
    // vertical angles (0, 45, 90) and one horizontal angle, hence the three candela values 100, 80
    // and 50.
    const kzr_ies_image_desc desc{16, 8, kIesProfile, nullptr};
    ASSERT_TRUE(light->SetIESImage(desc));
    void* first = light->GetIESTexture();
    ASSERT_NE(first, nullptr);
    // Mirror and engine light must name the same texture, so both are checked after each change
    // that matters.
    EXPECT_EQ(engineLight->getIesTexture(), first);
    // A second profile replaces the first; neither text nor file leaves none.
    ASSERT_TRUE(light->SetIESImage(desc));
    // The test asks for a non-null texture and does not compare it with first, since a new object
    // may get the address of a released one.
    EXPECT_NE(light->GetIESTexture(), nullptr);
    // The call reports failure and still has an effect: the earlier texture is gone from the
    // mirror and from the engine light.
    EXPECT_FALSE(light->SetIESImage(kzr_ies_image_desc{16, 8, nullptr, nullptr}));
    EXPECT_EQ(light->GetIESTexture(), nullptr);
    EXPECT_EQ(engineLight->getIesTexture(), nullptr);
    // A texture is set once more so that TearDown deletes a light that still holds one.
    ASSERT_TRUE(light->SetIESImage(desc));
}

TEST(KaltorMathMembers, NormalizeAndQuaternionFromMatrix)
{
    // The length comes from x, y and z: sqrt(9 + 16) = 5, which gives 3/5 = 0.6 and 4/5 = 0.8. The
    // fourth component, 7, takes no part and must come out unchanged.
    Kaltor::float3 v(3.0f, 0.0f, 4.0f, 7.0f);
    v.normalize();
    EXPECT_EQ(v, Kaltor::float3(0.6f, 0.0f, 0.8f, 7.0f));
    Kaltor::float3 zero;
    // normalize() has no special case for length zero. The division gives a value that is not
    // finite, so a caller with a possibly empty vector must check it first.
    zero.normalize();
    EXPECT_FALSE(std::isfinite(zero.x));

    // A default matrix is the identity, and the quaternion's order is x, y, z, w, so no rotation
    // is (0, 0, 0, 1).
    EXPECT_EQ(Kaltor::quaternion(Kaltor::matrix()), Kaltor::quaternion(0, 0, 0, 1));
    // A half turn about x has the diagonal (1, -1, -1). The trace is -1, so w is 0 and cannot be
    // divided by; the result has to be built from the largest diagonal element, here x.
    const Kaltor::matrix flipX(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    EXPECT_EQ(Kaltor::quaternion(flipX), Kaltor::quaternion(1, 0, 0, 0));
    // 90 degrees about z (row-major, m[1][0] = sin): the trace branch.
    const Kaltor::matrix rotZ(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // The trace is 0 + 0 + 1 = 1, so w = sqrt(1 + 1) / 2 = 0.7071, and z = (1 - (-1)) / (4w) =
    // 0.7071. A transposed reading of the matrix would give a negative z.
    const Kaltor::quaternion q(rotZ);
    EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);
    // The y and z branches.
    EXPECT_EQ(Kaltor::quaternion(Kaltor::matrix(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1)),
              Kaltor::quaternion(0, 1, 0, 0));
    // The diagonal is (-1, -1, 1), so z is the largest element; in the case before, (-1, 1, -1),
    // it is y.
    EXPECT_EQ(Kaltor::quaternion(Kaltor::matrix(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)),
              Kaltor::quaternion(0, 0, 1, 0));
}

// Mesh creation: validation before any node, one copy per shared block, the
// engine's read-back, and the node's array keys cleared.
class CreateMeshTest : public MirrorNodeTest
{
protected:
    // Passing null normals also sets their count to 0 and drops their indices. With normals there
    // is one per vertex, and they share the index array of the positions.
    SGNode* createMesh(const float* positions, int32_t positionStride, const float* normals, int32_t normalStride,
                       const int32_t* indices, const int32_t* corners, size_t faces, size_t vertexCount,
                       const kzr_mesh_info* info = nullptr)
    {
        SGNode* mesh = renderer->CreateMesh(positions, vertexCount, positionStride, normals, normals ? vertexCount : 0,
                                            normalStride, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, indices, 4,
                                            normals ? indices : nullptr, 4, nullptr, nullptr, corners, faces, info);
        made.push_back(mesh);
        return mesh;
    }
};

TEST_F(CreateMeshTest, RefusalsComeBeforeAnyNode)
{
    const std::array<float, 12> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Five indices for four vertices: the pentagon case needs five corners to read, so that its
    // corner count is the one thing wrong with it.
    const std::array<int32_t, 5> indices = {0, 1, 2, 3, 0};
    const std::array<int32_t, 1> triangle = {3};
    const std::array<int32_t, 1> pentagon = {5};
    // Each list is a key, a value and a closing 0. The other arguments of the two calls are valid,
    // so the refusal can come from the list alone.
    const kzr_mesh_info badDimension[] = {0x518, 4, 0};
    const kzr_mesh_info otherKey[] = {0x519, 2, 0};
    // The count is taken before the first call and compared after the last, so a node left behind
    // by one of the refusals would show.
    const size_t before = graph->NodeCount();
    const auto refused = [&](auto&& call) { return obFailure(call).first; };
    EXPECT_EQ(refused([&] {
                  renderer->CreateMesh(positions.data(), 4, 12, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr,
                                       nullptr, indices.data(), 4, nullptr, 0, nullptr, nullptr, triangle.data(), 1,
                                       badDimension);
              }),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(refused([&] {
                  renderer->CreateMesh(positions.data(), 4, 12, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr,
                                       nullptr, indices.data(), 4, nullptr, 0, nullptr, nullptr, triangle.data(), 1,
                                       otherKey);
              }),
              KZR_ERROR_INVALID_PARAMETER);
    // The tenth argument is 3 while the three pointers after it are null. With 0 there, as in the
    // other calls, null pointers are accepted.
    EXPECT_EQ(refused([&] {
                  renderer->CreateMesh(positions.data(), 4, 12, nullptr, 0, 0, nullptr, 0, 0, 3, nullptr, nullptr,
                                       nullptr, indices.data(), 4, nullptr, 0, nullptr, nullptr, triangle.data(), 1,
                                       nullptr);
              }),
              KZR_ERROR_INVALID_PARAMETER);
    // Faces of three and four corners are accepted in the tests around this one; five are refused.
    EXPECT_EQ(refused([&] {
                  renderer->CreateMesh(positions.data(), 4, 12, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr,
                                       nullptr, indices.data(), 4, nullptr, 0, nullptr, nullptr, pentagon.data(), 1,
                                       nullptr);
              }),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(graph->NodeCount(), before);
}

TEST_F(CreateMeshTest, InterleavedArraysAreCopiedOnceAndReachTheEngine)
{
    // Two triangles and a quad over 6 vertices, positions and normals
    // interleaved at a stride of 24 bytes.
    std::vector<float> interleaved;
    // Vertex i is (i, 2i, -i), so a mixed-up vertex or component shows; vertex 5, for example, is
    // (5, 10, -5). The normals are alike, (0, 0, 1).
    for (int i = 0; i < 6; ++i)
    {
        const float p[6] = {float(i), float(2 * i), float(-i), 0.0f, 0.0f, 1.0f};
        interleaved.insert(interleaved.end(), p, p + 6);
    }
    // The corner counts 3, 3 and 4 add up to these ten indices; the quad takes the last four.
    const std::array<int32_t, 10> indices = {0, 1, 2, 2, 1, 3, 2, 3, 4, 5};
    const std::array<int32_t, 3> corners = {3, 3, 4};

    // What node creation sees, recorded by a listener after the renderer's.
    struct Seen
    {
        const float* positions = nullptr;
        const float* normals = nullptr;
        uint64_t positionStride = 0;
    } seen;
    SGraph::Callback probe;
    // The array pointers are on the node while the creation callbacks run and gone afterwards, so
    // they have to be caught here. They are compared later but not dereferenced.
    probe.onNode = [&seen](SGNode* n) {
        if (n->type != NodeTypes::Mesh)
            return;
        seen.positions = n->properties.GetProperty<SGFloatPtr>(KZR_MESH_VERTEX_ARRAY);
        seen.normals = n->properties.GetProperty<SGFloatPtr>(KZR_MESH_NORMAL_ARRAY);
        seen.positionStride = n->properties.GetProperty<SGUInt64>(KZR_MESH_VERTEX_STRIDE);
    };
    graph->nodeCreatedCallbacks.push_back(probe);
    // The normals start three floats into the same block and use the same stride, so the two input
    // ranges overlap.
    SGNode* mesh = createMesh(interleaved.data(), 24, interleaved.data() + 3, 24, indices.data(), corners.data(), 3, 6);
    // The probe refers to the local variable seen, so it must be gone before the test returns and
    // TearDown goes on using the graph.
    graph->nodeCreatedCallbacks.pop_back();

    ASSERT_NE(seen.positions, nullptr);
    EXPECT_NE(seen.positions, interleaved.data());
    // The distance is measured in bytes: three floats, 12 bytes, just as in the input. Two
    // separate copies would not keep it.
    EXPECT_EQ(reinterpret_cast<const char*>(seen.normals) - reinterpret_cast<const char*>(seen.positions), 12);
    EXPECT_EQ(seen.positionStride, 24u);

    // Afterwards the node holds no arrays, only counts and strides.
    SGPropertySet& p = mesh->properties;
    // Float and integer arrays are read in separate loops because GetProperty needs the property's
    // own type.
    for (SGKey key : {KZR_MESH_VERTEX_ARRAY, KZR_MESH_NORMAL_ARRAY, KZR_MESH_UV_ARRAY, KZR_MESH_UV2_ARRAY})
        EXPECT_EQ(p.GetProperty<SGFloatPtr>(key), nullptr) << key;
    for (SGKey key : {KZR_MESH_VERTEX_INDEX_ARRAY, KZR_MESH_NORMAL_INDEX_ARRAY, KZR_MESH_UV_INDEX_ARRAY,
                      KZR_MESH_UV2_INDEX_ARRAY, KZR_MESH_NUM_FACE_VERTICES_ARRAY})
        EXPECT_EQ(p.GetProperty<SGIntPtr>(key), nullptr) << key;
    EXPECT_EQ(p.GetProperty<SGUInt64>(KZR_MESH_VERTEX_COUNT), 6u);
    EXPECT_EQ(p.GetProperty<SGUInt64>(KZR_MESH_POLYGON_COUNT), 3u);
    // Neither texture coordinates nor an info list were given, so 2 is the default dimension.
    EXPECT_EQ(p.GetProperty<SGUInt>(KZR_MESH_UV_DIM), 2u);

    // The engine mesh equals the input.
    auto* engine = static_cast<TarnelNext::PolygonMesh*>(static_cast<Tarnel::Node*>(handleOf(mesh)));
    ASSERT_EQ(engine->getNVtx(), 6);
    ASSERT_EQ(engine->getNNormal(), 6);
    // The engine packs positions at three floats per vertex, while the input has six. Component 1
    // of vertex 4 is engine element 13 and input element 25, both 8.
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(engine->getVtxPtr()[3 * i + c], interleaved[size_t(6 * i + c)]) << i;
    EXPECT_EQ(float(engine->getNormalPtr()[3 * 5 + 2]), 1.0f);
    // Face 2 starts after 3 + 3 indices and takes elements 6 to 9. A triangle comes back in the
    // same four-wide type, with -1 in the last place.
    const TarnelNext::int4 quad = engine->getIndices(TarnelNext::PolygonMesh::INDEX_VTX, 2);
    EXPECT_EQ((std::array<int, 4>{quad.x, quad.y, quad.z, quad.w}), (std::array<int, 4>{2, 3, 4, 5}));
    const TarnelNext::int4 first = engine->getIndices(TarnelNext::PolygonMesh::INDEX_NORMAL, 0);
    EXPECT_EQ((std::array<int, 4>{first.x, first.y, first.z, first.w}), (std::array<int, 4>{0, 1, 2, -1}));
}

// Many rounds of create and delete, with a mesh and an IES light in each, so that something left
// behind per round would add up.
TEST_F(CreateMeshTest, RepeatedCreateAndDeleteLeavesNoEngineObject)
{
    const std::array<float, 9> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::array<int32_t, 3> indices = {0, 1, 2};
    const std::array<int32_t, 1> corners = {3};
    const size_t before = graph->NodeCount();
    for (int i = 0; i < 10000; ++i)
    {
        SGNode* mesh = createMesh(positions.data(), 12, nullptr, 0, indices.data(), corners.data(), 1, 3);
        SGNode* light = create(NodeTypes::IESLight);
        graph->DeleteNode(mesh);
        graph->DeleteNode(light);
        // Both nodes are already deleted, so the list is emptied to keep TearDown from deleting
        // them again.
        made.clear();
    }
    EXPECT_EQ(graph->NodeCount(), before);
}
} // namespace mirrornodes
} // namespace nexttest
