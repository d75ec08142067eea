// Mesh creation through the active engine's CreateMesh: what each creator
// hands to the engine, the node it gets back, and failures of the engine.

#include "ShapeTestSupport.h"

namespace {

// A quad and a triangle over five vertices.
const float kVertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0};
// Seven entries, one per face corner: the quad takes 0 1 2 3 and the triangle 1 4 2. kCorners
// splits them, 4 + 3 = 7.
const int kIndices[] = {0, 1, 2, 3, 1, 4, 2};
const int kCorners[] = {4, 3};
const float kUvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
// Runs parallel to kIndices but points into kUvs, which has four pairs. Its entries therefore stay
// within 0..3, and the triangle cannot reuse vertex number 4 here.
const int kUvIndices[] = {0, 1, 2, 3, 1, 0, 2};

class MeshCreation : public ShapeTest
{
};

// Null coordinates do not mean zero layers: the engine still gets one layer with its arrays
// present, and the entries of that layer are null and 0.
TEST_F(MeshCreation, CreateMeshPresentsOneLayerEvenWithoutCoordinates)
{
    kzr_shape_t mesh = reinterpret_cast<kzr_shape_t>(this); // overwritten
    ASSERT_EQ(kzrContextCreateMesh(context, kVertices, 5, 12, nullptr, 0, 0, nullptr, 0, 0, kIndices, 4, nullptr, 0,
                                   nullptr, 0, kCorners, 2, &mesh),
              KZR_SUCCESS);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(N(mesh)->type, NodeTypes::Mesh);
    EXPECT_EQ(LogSince(0, "A1 CreateMesh"), std::vector<std::string>{"A1 CreateMesh vertices=5 normals=0 layers=1 faces=2"});

    // The record of the call shows the arguments as the engine received them, while the mesh
    // properties further down show what was kept.
    const TestEngineMeshCall call = LastMeshCall();
    EXPECT_EQ(call.numTexcoordLayers, 1);
    EXPECT_TRUE(call.layerArraysGiven);
    EXPECT_EQ(call.layer0Texcoords, nullptr);
    EXPECT_EQ(call.layer0Count, 0u);
    EXPECT_EQ(call.perVertexFlag, nullptr);
    EXPECT_EQ(call.numPerVertexFlag, 0u);
    EXPECT_EQ(call.perVertexFlagStride, 0);
    EXPECT_EQ(call.meshProperties, nullptr);
    EXPECT_EQ(ListedShapes(), 1u);

    // The engine's copy, not the host's arrays.
    const float* stored = Prop<SGFloatPtr>(mesh, KZR_MESH_VERTEX_ARRAY);
    // A different address with equal content proves a copy. The stride of 12 is exactly three
    // floats, so the 15 floats lie without gaps and one comparison of 60 bytes covers them.
    EXPECT_NE(stored, kVertices);
    EXPECT_EQ(std::memcmp(stored, kVertices, sizeof kVertices), 0);
    EXPECT_EQ(Prop<SGUInt64>(mesh, KZR_MESH_POLYGON_COUNT), 2u);
}

TEST_F(MeshCreation, CreateMeshPassesItsSingleLayerByAddress)
{
    kzr_shape_t mesh = nullptr;
    ASSERT_EQ(kzrContextCreateMesh(context, kVertices, 5, 12, nullptr, 0, 0, kUvs, 4, 8, kIndices, 4, nullptr, 0,
                                   kUvIndices, 4, kCorners, 2, &mesh),
              KZR_SUCCESS);
    const TestEngineMeshCall call = LastMeshCall();
    // Compares addresses, not content: the host's own array reaches the engine, with its count and
    // strides unchanged.
    EXPECT_EQ(call.layer0Texcoords, kUvs);
    EXPECT_EQ(call.layer0Count, 4u);
    EXPECT_EQ(call.layer0Stride, 8);
    EXPECT_EQ(call.layer0Indices, kUvIndices);
    EXPECT_EQ(call.layer0IndexStride, 4);
    EXPECT_EQ(Prop<SGUInt64>(mesh, KZR_MESH_UV_COUNT), 4u);
}

TEST_F(MeshCreation, ExPresentsANullPropertyListAndEx2PassesItsOwn)
{
    // Both layers share one set of arrays. The layer count and the values of the second layer are
    // what matter here, not different coordinates.
    const float* layers[] = {kUvs, kUvs};
    const size_t counts[] = {4, 4};
    const int strides[] = {8, 8};
    const int* indexLayers[] = {kUvIndices, kUvIndices};
    const int indexStrides[] = {4, 4};
    // One flag per vertex, so five entries at a stride of 4 bytes.
    const int flags[] = {1, 0, 1, 0, 1};

    kzr_shape_t mesh = nullptr;
    ASSERT_EQ(kzrContextCreateMeshEx(context, kVertices, 5, 12, nullptr, 0, 0, flags, 5, 4, 2, layers, counts,
                                     strides, kIndices, 4, nullptr, 0, indexLayers, indexStrides, kCorners, 2, &mesh),
              KZR_SUCCESS);
    TestEngineMeshCall call = LastMeshCall();
    EXPECT_EQ(call.meshProperties, nullptr);
    EXPECT_EQ(call.numTexcoordLayers, 2);
    EXPECT_EQ(call.perVertexFlag, flags);
    EXPECT_EQ(call.numPerVertexFlag, 5u);
    EXPECT_EQ(call.perVertexFlagStride, 4);
    // Comes from counts[1], which shows that the second layer was stored as well as passed on.
    EXPECT_EQ(Prop<SGUInt64>(mesh, KZR_MESH_UV2_COUNT), 4u);

    // A key, its value and a closing 0. It declares three components per coordinate, which is why
    // uvw has a stride of 12 bytes and holds three coordinates in nine floats.
    const kzr_mesh_info properties[] = {KZR_MESH_UV_DIM, 3, 0};
    const float uvw[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const float* uvwLayers[] = {uvw};
    const size_t uvwCounts[] = {3};
    const int uvwStrides[] = {12};
    // Seven entries again, one per corner of the mesh, each below the three coordinates of uvw.
    const int uvwIndex[] = {0, 1, 2, 0, 1, 2, 0};
    const int* uvwIndexLayers[] = {uvwIndex};
    // One layer this time, described by the first entry of the reused indexStrides.
    ASSERT_EQ(kzrContextCreateMeshEx2(context, kVertices, 5, 12, nullptr, 0, 0, nullptr, 0, 0, 1, uvwLayers,
                                      uvwCounts, uvwStrides, kIndices, 4, nullptr, 0, uvwIndexLayers, indexStrides,
                                      kCorners, 2, properties, &mesh),
              KZR_SUCCESS);
    call = LastMeshCall();
    EXPECT_EQ(call.meshProperties, properties);
    EXPECT_EQ(Prop<SGUInt>(mesh, KZR_MESH_UV_DIM), 3u);
    // The second creation overwrote the handle in mesh, but the first mesh is still listed.
    EXPECT_EQ(ListedShapes(), 2u);
}

TEST_F(MeshCreation, AFailingEngineLeavesTheOutNullAndListsNothing)
{
    // A null operation marks the case in which no error is scripted and the indices alone make the
    // creation fail.
    struct Case
    {
        const char* operation;
        const int* indices;
    };
    const int badIndices[] = {0, 1, 2, 3, 1, 4, 9}; // 9 is no vertex: the engine refuses the geometry
    const Case cases[] = {{"CreateMesh", kIndices}, {"NodeCreated", kIndices}, {nullptr, badIndices}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation ? c.operation : "bad geometry");
        if (c.operation)
            engineA.SetThrow(c.operation, KZR_ERROR_OUT_OF_VIDEO_MEMORY, "engine out of memory", 1);
        // A non-null start value in each round, so that the null found afterwards must have been
        // written by the failing call.
        kzr_shape_t mesh = reinterpret_cast<kzr_shape_t>(this);
        const kzr_status status = kzrContextCreateMesh(context, kVertices, 5, 12, nullptr, 0, 0, nullptr, 0, 0,
                                                       c.indices, 4, nullptr, 0, nullptr, 0, kCorners, 2, &mesh);
        // A scripted error keeps its own status on the way to the host, whereas index 9 on a mesh
        // of five vertices ends as an invalid parameter.
        EXPECT_EQ(status, c.operation ? KZR_ERROR_OUT_OF_VIDEO_MEMORY : KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(mesh, nullptr);
        // Checked in each round, so a mesh left behind by one case would also spoil the cases
        // after it.
        EXPECT_EQ(ListedShapes(), 0u);
        EXPECT_EQ(LastMessage(), c.operation ? "engine out of memory" : "mesh index out of range");
        // Only the scripted cases have a thrown text to compare with the message kept on the
        // context.
        if (c.operation) {
            EXPECT_EQ(Get<SGString>(ctx, KZR_CONTEXT_LAST_ERROR_MESSAGE), engineA.GetLastThrownText());
        }
    }
}

TEST_F(MeshCreation, AnEngineAnsweringWithoutAMeshFails)
{
    // The engine now reports no error but delivers no mesh either. That must not pass as success
    // with a null handle.
    engineA.SetCreateMeshEnabled(0);
    kzr_shape_t mesh = reinterpret_cast<kzr_shape_t>(this);
    EXPECT_EQ(kzrContextCreateMesh(context, kVertices, 5, 12, nullptr, 0, 0, nullptr, 0, 0, kIndices, 4, nullptr, 0,
                                   nullptr, 0, kCorners, 2, &mesh),
              KZR_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(mesh, nullptr);
}

TEST_F(MeshCreation, ChecksTheContextAndItsEngine)
{
    kzr_shape_t mesh = reinterpret_cast<kzr_shape_t>(this);
    // A live node of the wrong type rather than a made-up address, so the type check has a real
    // object to read.
    kzr_context_t notAContext = reinterpret_cast<kzr_context_t>(MakeNode(NodeTypes::Camera));
    EXPECT_EQ(kzrContextCreateMesh(notAContext, kVertices, 5, 12, nullptr, 0, 0, nullptr, 0, 0, kIndices, 4,
                                   nullptr, 0, nullptr, 0, kCorners, 2, &mesh),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(mesh, nullptr);
    EXPECT_EQ(LastMessage(), "invalid argument type");

    // A holder without an engine.
    SGRendererHolder& active = Get<SGRendererHolder>(ctx, KZR_CONTEXT_ACTIVE_PLUGIN);
    // Taken before the reset, because active refers to the context's own property and resetting it
    // empties the context itself.
    SGRendererHolder saved = active;
    active.reset();
    EXPECT_EQ(kzrContextCreateMesh(context, kVertices, 5, 12, nullptr, 0, 0, nullptr, 0, 0, kIndices, 4, nullptr, 0,
                                   nullptr, 0, kCorners, 2, &mesh),
              KZR_ERROR_INVALID_OBJECT);
    EXPECT_EQ(LastMessage(), "No active plugin set");
    // Put back before the last call, which would otherwise fail for want of an engine and not for
    // its null result pointer.
    active = saved;

    // No out pointer: refused before the engine makes a mesh the host could
    // never delete.
    EXPECT_EQ(kzrContextCreateMesh(context, kVertices, 5, 12, nullptr, 0, 0, nullptr, 0, 0, kIndices, 4, nullptr, 0,
                                   nullptr, 0, kCorners, 2, nullptr),
              KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null result pointer");
    // Covers the whole test: none of the three refused calls left a shape behind.
    EXPECT_EQ(ListedShapes(), 0u);
}

} // namespace
