// The GPU scene binder: offsets, shape records and face records checked
// against tables worked out by hand, and the material refresh.
#include "ExpectFloat4.h"
#include "Material/GraphCompilerSupport.h"
#include "Shape/InstancedShape.h"
#include "Shape/MeshTestSupport.h"
#include "World/gpu/RayCastBinder.h"

#include <gtest/gtest.h>

using namespace Tarnel;
using namespace TarnelTest;

namespace
{
// Five shapes:
//   0 mesh A: 4 vertices, 3 value sets, 2 normals, 4 uvs, faces tri + quad
//     with per-face materials m1, m2
//   1 mesh B: 3 vertices, 3 normals + 3 tangents, one triangle, material m1
//   2 instance of A without own material
//   3 instance of A with own per-face materials (m2, m2)
//   4 instance of B with its own single material m2
struct BindScene
{
    GraphBuilder g;
    gm::GraphMaterialDesc* m1;
    gm::GraphMaterialDesc* m2;
    PolygonMesh a, b;
    InstancedShape c{&a}, d{&a}, e{&b};
    Array<ShapeBase*> shapes;
    SceneProcessingInputs in;

    BindScene()
    {
        m1 = g.desc("m1", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}}));
        m2 = g.desc("m2", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.25f)}}));
        addVertices(a, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}});
        a.m_faces.pushBack(makeFace({0, 1, 2}));
        a.m_faces.pushBack(makeFace({0, 1, 2, 3}));
        a.m_faces[0].m_v[3] = 7; // the binder repeats m_v[2] for triangles
        a.setElementLight(1, 5);
        a.holdFaceUvs();
        a.m_faceUvs[0].m_t[0] = 0;
        a.m_faceUvs[0].m_t[1] = 1;
        a.m_faceUvs[0].m_t[2] = 2;
        a.m_aabb = Aabb({1, 1, 0, 0}, {0, 0, 0, 0});
        addNormal(a, 0, 0, 1);
        addNormal(a, 0, 1, 0);
        setUv2(a, {0, 0, 1, 0, 1, 1, 0, 1});
        a.setVertexValue(2, 0, 1.f);
        a.setMaterialFace(m1, 0);
        a.setMaterialFace(m2, 1);
        a.m_translation = {1, 2, 3, 0};
        a.m_flags = 0x12345;
        a.m_objectGroupId = 0x10007;
        a.m_renderLayerMask = 0xF0003;
        a.m_shapeId = 9;

        addVertices(b, {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}});
        b.m_faces.pushBack(makeFace({0, 1, 2}));
        for (int i = 0; i < 3; ++i)
        {
            addNormal(b, 0, 0, 1);
            b.m_tangents.pushBack(make_half4(1.f, 0.f, 0.f, 0.f));
        }
        b.setMaterial(m1);

        d.setMaterial(m1);
        d.setMaterialFace(m2, 0);
        e.setMaterial(m2);

        for (ShapeBase* s : {static_cast<ShapeBase*>(&a), static_cast<ShapeBase*>(&b),
                             static_cast<ShapeBase*>(&c), static_cast<ShapeBase*>(&d),
                             static_cast<ShapeBase*>(&e)})
        {
            s->m_sortedIdx = static_cast<uint32_t>(shapes.getSize());
            shapes.pushBack(s);
        }
        c.setSortedParentIdx(0);
        d.setSortedParentIdx(0);
        e.setSortedParentIdx(1);
        in.m_shapes = &shapes;
        in.m_materialSystem = &g.graphs;
    }
    uint32_t idx(const void* m) const { return g.graphs.indexOf(m); }
};

TEST(GpuSceneBinding, OffsetTableMatchesHandComputedPrefixSums)
{
    BindScene s;
    Array<BinderImpl::Offsets, 0> o;
    ASSERT_EQ(BinderImpl::computeOffsets(s.shapes, o), 5);
    // vertex, normal, uv0, uv1, tangent, face
    const uint32_t expected[5][6] = {
        {0, 0, 0, 0, 2, 0}, // A: 4 + ceil(2*12/16) = 6 vertex slots
        {6, 2, 4, 0, 5, 2}, // B: tangents follow its 3 normals
        {0, 0, 0, 0, 2, 0}, // C: A's record
        {0, 0, 0, 0, 2, 3}, // D: A's record with its own face block
        {6, 2, 4, 0, 5, 2}, // E: B's record, no per-face materials
    };
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        const uint32_t got[6] = {o[i].m_vertex, o[i].m_normal, o[i].m_uv0,
                                 o[i].m_uv1,    o[i].m_tangent, o[i].m_face};
        for (int j = 0; j < 6; ++j) EXPECT_EQ(got[j], expected[i][j]) << "field " << j;
    }
}

TEST(GpuSceneBinding, VertexSlotsPackValuesEightToAFloat4)
{
    PolygonMesh m;
    addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
    EXPECT_EQ(BinderImpl::vertexSlots(m), 3u);
    m.setVertexValue(1, 0, 1.f); // 2 sets of 3 values: 6 halves
    EXPECT_EQ(BinderImpl::vertexSlots(m), 4u);
    m.setVertexValue(2, 0, 1.f); // 9 values: 18 halves
    EXPECT_EQ(BinderImpl::vertexSlots(m), 5u);
}

TEST(GpuSceneBinding, ShapeRecordsAndFacesMatchHandComputedTables)
{
    BindScene s;
    BindedShapes out;
    ASSERT_EQ(bindGeometry(&s.in, nullptr, &out), 0);
    ASSERT_EQ(out.m_shapeData.getSize(), 5u);
    ASSERT_EQ(out.m_faces.getSize(), 5u);

    const ShapeData& a = out.m_shapeData[0];
    expectNear(a.m_translation, {1, 2, 3, 0});
    EXPECT_EQ(a.m_shapeAddr, reinterpret_cast<uint64_t>(&s.a));
    EXPECT_EQ(a.m_flags, 0x12345u);
    EXPECT_EQ(a.m_objectGroupId, 7);
    EXPECT_EQ(a.m_renderLayerMask, 3);
    EXPECT_EQ(a.m_userIdx, 9);
    EXPECT_EQ(a.m_rootIdx, 0u);
    EXPECT_EQ(a.m_faceIndexShift, 0u);
    EXPECT_EQ(a.m_nVtx, 4u);
    EXPECT_EQ(a.m_nVtxValueSets, 3u);
    EXPECT_EQ(a.m_hasUv, 1);
    EXPECT_EQ(a.m_materialIdx, 0xFFFFFFFFu);
    EXPECT_EQ(a.m_tangentOffset, 2u);
    expectNear(a.m_origin, {1.5f, 2.5f, 3.f, 0.f});

    const ShapeData& b = out.m_shapeData[1];
    EXPECT_EQ(b.m_materialIdx, s.idx(s.m1));
    EXPECT_EQ(b.m_vOffset, 6u);
    EXPECT_EQ(b.m_nOffset, 2u);
    EXPECT_EQ(b.m_tangentOffset, 5u);
    EXPECT_EQ(b.m_faceOffset, 2u);
    EXPECT_EQ(b.m_hasUv, 0);
    EXPECT_EQ(b.m_nVtxValueSets, 0u);

    // Instance without own material: the parent's faces, per-face indices.
    EXPECT_EQ(out.m_shapeData[2].m_faceOffset, 0u);
    EXPECT_EQ(out.m_shapeData[2].m_materialIdx, 0xFFFFFFFFu);
    EXPECT_EQ(out.m_shapeData[2].m_vOffset, 0u);
    // Instance with own per-face materials: its own block.
    EXPECT_EQ(out.m_shapeData[3].m_faceOffset, 3u);
    EXPECT_EQ(out.m_shapeData[3].m_materialIdx, 0xFFFFFFFFu);
    // Instance with one own material: parent's faces, its material.
    EXPECT_EQ(out.m_shapeData[4].m_faceOffset, 2u);
    EXPECT_EQ(out.m_shapeData[4].m_materialIdx, s.idx(s.m2));

    struct
    {
        int face;
        int32_t v[4];
        FaceType type;
        uint32_t material;
    } const faces[] = {
        {0, {0, 1, 2, 2}, FACE_TRIANGLE, s.idx(s.m1)}, {1, {0, 1, 2, 3}, FACE_QUAD, s.idx(s.m2)},
        {2, {0, 1, 2, 2}, FACE_TRIANGLE, s.idx(s.m1)}, {3, {0, 1, 2, 2}, FACE_TRIANGLE, s.idx(s.m2)},
        {4, {0, 1, 2, 3}, FACE_QUAD, s.idx(s.m2)},
    };
    for (const auto& f : faces)
    {
        SCOPED_TRACE(f.face);
        const FullFace& got = out.m_faces[f.face];
        for (int j = 0; j < 4; ++j) EXPECT_EQ(got.m_v[j], f.v[j]);
        EXPECT_EQ(got.m_type, f.type);
        EXPECT_EQ(static_cast<uint32_t>(got.m_m), f.material);
        EXPECT_EQ(got.m_lightIdx, -1);
        EXPECT_EQ(got.m_t1[0], -1); // no uv set 1
    }
    EXPECT_EQ(out.m_faces[0].m_t[2], 2);
    // The mesh's own host faces lose their light index; the triangle keeps
    // its stored fourth index on the host.
    EXPECT_EQ(s.a.getFaceLight(1), -1);
    EXPECT_EQ(s.a.m_faces[0].m_v[3], 7);
}

TEST(GpuSceneBinding, MissingDataGetsDefaultsAndEmptyListLeavesOutputAlone)
{
    BindScene s;
    BindedShapes out;
    ASSERT_EQ(bindGeometry(&s.in, nullptr, &out), 0);
    Array<ShapeBase*> none;
    SceneProcessingInputs empty;
    empty.m_shapes = &none;
    ASSERT_EQ(bindGeometry(&empty, nullptr, &out), 0);
    EXPECT_EQ(out.m_shapeData.getSize(), 5u);
    EXPECT_EQ(out.m_faces.getSize(), 5u);

    // A mesh with no material at all: faces get 0 (the missing material is
    // logged), the shape keeps per-face indices.
    PolygonMesh bare;
    addVertices(bare, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
    bare.m_faces.pushBack(makeFace({0, 1, 2}));
    InstancedShape orphan(nullptr); // no uv ranges to read
    Array<ShapeBase*> one;
    one.pushBack(&bare);
    one.pushBack(&orphan);
    SceneProcessingInputs in1 = s.in;
    in1.m_shapes = &one;
    BindedShapes out1;
    ASSERT_EQ(bindGeometry(&in1, nullptr, &out1), 0);
    EXPECT_EQ(out1.m_faces[0].m_m, 0);
    EXPECT_EQ(out1.m_shapeData[0].m_materialIdx, 0xFFFFFFFFu);
    const ShapeData& o = out1.m_shapeData[1];
    expectNear(o.m_uvRangeMin, {0, 0, 0, 0});
    expectNear(o.m_uvRangeMax, {1, 1, 1, 1});
    expectNear(o.m_uv1RangeMax, {1, 1, 1, 1});
    EXPECT_EQ(o.m_userIdx, 0xFFFF);
}

TEST(GpuSceneBinding, InstanceWithUnknownParentKeepsPreviousRecord)
{
    BindScene s;
    s.c.setSortedParentIdx(0xFFFFFFFFu);
    s.e.setSortedParentIdx(40); // names no earlier shape
    Array<BinderImpl::Offsets, 0> o;
    ASSERT_EQ(BinderImpl::computeOffsets(s.shapes, o), 5);
    EXPECT_EQ(o[2].m_vertex, 6u); // B's record
    EXPECT_EQ(o[2].m_face, 2u);
    EXPECT_EQ(o[4].m_face, 3u); // D's record
}

TEST(GpuSceneBinding, UpdateObjectMaterialsRewritesOnlyMaterials)
{
    BindScene s;
    BindedShapes out;
    ASSERT_EQ(bindGeometry(&s.in, nullptr, &out), 0);
    s.a.setMaterialFace(s.m2, 0);
    s.b.setMaterial(s.m2);
    s.d.setMaterialFace(s.m1, 1);
    out.m_faces[2].m_v[0] = 77; // untouched by the refresh
    ASSERT_EQ(updateObjectMaterials(&s.in, out.m_shapeData.getPtr(), out.m_faces.getPtr()), 0);
    EXPECT_EQ(static_cast<uint32_t>(out.m_faces[0].m_m), s.idx(s.m2));
    EXPECT_EQ(out.m_shapeData[1].m_materialIdx, s.idx(s.m2));
    EXPECT_EQ(static_cast<uint32_t>(out.m_faces[3].m_m), s.idx(s.m2));
    EXPECT_EQ(static_cast<uint32_t>(out.m_faces[4].m_m), s.idx(s.m1));
    EXPECT_EQ(out.m_faces[2].m_v[0], 77);
    EXPECT_EQ(out.m_shapeData[2].m_materialIdx, 0xFFFFFFFFu);
}
} // namespace
