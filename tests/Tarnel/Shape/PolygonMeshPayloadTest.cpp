// Polygon mesh triangulation, copies and the mesh payload with its older
// normal and uv layouts.
#include "ExpectFloat4.h"
#include "MeshTestSupport.h"

#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include "Light/PointLight.h"
#include "Serialization/MaterialNode.h"
#include "Notify/PointerTranslator.h"
#include "Shape/InstancedShape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Tarnel;
using TarnelTest::addNormal;
using TarnelTest::addVertices;
using TarnelTest::expectNear;
using TarnelTest::makeFace;

namespace
{
// The integer only gives the pointer an identity. The tests compare it or send its bits through a
// stream, and never read through it.
const void* payloadMat(uintptr_t v) { return reinterpret_cast<const void*>(v); }

// Two quads over positions 10..15 (positions 0..9 unused), one normal per
// position and uv index j + 20 on corner j of the first quad.
void makeTwoQuads(PolygonMesh& m)
{
    // Position i lands at x = i % 8, y = i / 8 in whole numbers. Positions 10 to 15 are therefore
    // x = 2 to 7 at y = 1, which is where the 2 and the 7 checked by later tests come from.
    for (int i = 0; i < 16; ++i) addVertices(m, {{float(i % 8), float(i / 8), 0, 1}});
    for (int i = 0; i < 16; ++i) addNormal(m, 0, 0, 1);
    Face a = makeFace({10, 11, 12, 13});
    for (int j = 0; j < 4; ++j) a.m_n[j] = 10 + j;
    m.m_faces.pushBack(a);
    // This has to follow the first push, because m_faceUvs[0] is written right after it, and
    // precede the second push, so that the second quad is a face for which no uvs were ever set.
    m.holdFaceUvs();
    for (int j = 0; j < 4; ++j) m.m_faceUvs[0].m_t[j] = 20 + j, m.m_faceUvs[0].m_t1[j] = 30 + j;
    m.m_faces.pushBack(makeFace({12, 13, 14, 15}));
    m.computeAabbsForElements();
}

TEST(PolygonMeshTriangulate, SplitsQuadsWithMaterials)
{
    PolygonMesh m;
    makeTwoQuads(m);
    m.setMaterialFace(payloadMat(0xA), 0);
    m.setMaterialFace(payloadMat(0xB), 1);
    m.compile();
    ASSERT_NE(m.getAccStructure(), nullptr);
    // The three instances cover the three sources of a material: a table with one entry per face,
    // one material for the whole instance, and none at all, where the mesh's own materials show
    // through.
    InstancedShape perFace(&m), single(&m), plain(&m);
    perFace.setMaterialFace(payloadMat(0xC), 0);
    perFace.setMaterialFace(payloadMat(0xD), 1);
    single.setMaterial(payloadMat(0xE));
    // Only the instances listed here are handed to triangulate. The plain one is left out: it has
    // no table to widen, and its answers must follow the mesh's new table by themselves.
    Array<ShapeBase*> instances;
    instances.pushBack(&perFace);
    instances.pushBack(&single);
    m.triangulate(instances);

    ASSERT_EQ(m.getNElements(), 4);
    const Face& t0 = m.m_faces[0];
    const Face& t1 = m.m_faces[1];
    // A quad (a, b, c, d) becomes (a, b, c) and (a, c, d), and the fourth corner of a triangle
    // repeats its third. So 10, 11, 12, 13 gives 10, 11, 12, 12 and 10, 12, 13, 13.
    const int v0[4] = {10, 11, 12, 12}, v1[4] = {10, 12, 13, 13};
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ(t0.m_v[j], v0[j]);
        EXPECT_EQ(t1.m_v[j], v1[j]);
    }
    const int n0[3] = {10, 11, 12}, n1[3] = {10, 12, 13};
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_EQ(t0.m_n[j], n0[j]);
        EXPECT_EQ(t1.m_n[j], n1[j]);
        // Corner j of the quad had normal 10 + j, uv 20 + j and second uv 30 + j. The uv index is
        // thus always the normal index plus 10, or plus 20 in the second channel, whichever
        // corners a triangle took.
        EXPECT_EQ(m.getFaceUvs(0).m_t[j], n0[j] + 10);
        EXPECT_EQ(m.getFaceUvs(1).m_t1[j], n1[j] + 20);
        // The second quad had no uvs: neither has either of its triangles.
        EXPECT_EQ(m.getFaceUvs(2).m_t[j], -1);
        EXPECT_EQ(m.getFaceUvs(3).m_t1[j], -1);
    }
    EXPECT_EQ(t0.m_n[3], -1);
    for (const Face& f : m.m_faces)
    {
        EXPECT_EQ(f.m_type, FACE_TRIANGLE);
    }
    for (int i = 0; i < m.getNElements(); ++i) EXPECT_EQ(m.getFaceLight(i), -1);
    const void* meshExpected[4] = {payloadMat(0xA), payloadMat(0xA), payloadMat(0xB), payloadMat(0xB)};
    const void* instExpected[4] = {payloadMat(0xC), payloadMat(0xC), payloadMat(0xD), payloadMat(0xD)};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(m.getMaterial(i), meshExpected[i]);
        EXPECT_EQ(perFace.getMaterial(i), instExpected[i]);
        EXPECT_EQ(single.getMaterial(i), payloadMat(0xE)); // one material, no table
        EXPECT_EQ(plain.getMaterial(i), meshExpected[i]);
    }
    EXPECT_EQ(single.getNPerFaceMaterials(), 4u);
    ASSERT_NE(m.getAabbsForElements(), nullptr);
    // Triangle 3 is the second half of the second quad, corners 12, 14 and 15, and position 15 has
    // x = 7. Reading box 3 also shows that the boxes were made for the four new faces, not the two
    // old ones.
    EXPECT_EQ(m.getAabbsForElements()[3].m_max.x, 7.f);
    // The BVH is rebuilt over the new faces by the next compile.
    EXPECT_EQ(m.getAccStructure(), nullptr);
    m.compile();
    EXPECT_NE(m.getAccStructure(), nullptr);
}

TEST(PolygonMeshTriangulate, SingleMaterialAndTriangleMeshes)
{
    // With one mesh material, instance tables stay as they were.
    PolygonMesh m;
    makeTwoQuads(m);
    m.setMaterial(payloadMat(0xA));
    InstancedShape inst(&m);
    inst.setMaterialFace(payloadMat(0xC), 1);
    Array<ShapeBase*> instances;
    instances.pushBack(&inst);
    m.triangulate(instances);
    EXPECT_EQ(m.getNElements(), 4);
    EXPECT_EQ(m.m_materials.getSize(), 1u);
    // The instance table keeps its two entries although the mesh now has four faces. A mesh table
    // of size 1 is what selects this case, in contrast to the test above.
    ASSERT_EQ(inst.getNPerFaceMaterials(), 2u);
    EXPECT_EQ(inst.getMaterial(1), payloadMat(0xC));

    // A triangle mesh is left untouched, BVH included.
    PolygonMesh tri;
    addVertices(tri, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
    tri.m_faces.pushBack(makeFace({0, 1, 2}));
    tri.compile();
    // The address is kept so that the comparison after triangulate can tell the same tree from one
    // rebuilt with equal contents.
    const AccBase* bvh = tri.getAccStructure();
    Array<ShapeBase*> none;
    tri.triangulate(none);
    EXPECT_EQ(tri.getAccStructure(), bvh);
    EXPECT_EQ(tri.getNElements(), 1);

    // A mesh without materials keeps an empty list.
    PolygonMesh bare;
    makeTwoQuads(bare);
    bare.triangulate(none);
    EXPECT_EQ(bare.getNElements(), 4);
    EXPECT_TRUE(bare.m_materials.isEmpty());
}

TEST(PolygonMeshCopy, IsIndependentAndUndivided)
{
    // The creator's own hold is not counted: a new object starts at 0 and each mesh that takes it
    // adds one. That is why two meshes sharing the portal give 2 further down.
    auto* portal = new PointLight();
    PolygonMesh m;
    makeTwoQuads(m);
    TarnelTest::setUv2(m, {0, 0, 2, 4});
    TarnelTest::setUv2(m, {1, 1, 3, 3}, 1);
    m.setMaterialFace(payloadMat(0xA), 1);
    // The subdivision level and the displacement shader are set here because copy must leave both
    // behind, while the portal, materials, uvs and translation set around them must come along.
    m.setSubdiv(2);
    auto* shader = new MaterialNode();
    m.setDisplacementShader(shader);
    m.setPortal(portal);
    m.m_translation = {1, 2, 3, 0};
    m.calculateTangentsIfNeeded();

    PolygonMesh* c = m.copy();
    EXPECT_EQ(c->getRefCount(), 0);
    EXPECT_EQ(c->getSubdiv(), 0u);
    EXPECT_EQ(c->m_renderMeshState->m_displacementShader, nullptr);
    EXPECT_EQ(c->getPortal(), portal);
    EXPECT_EQ(portal->getRefCount(), 2);
    EXPECT_EQ(c->getNElements(), 2);
    EXPECT_EQ(c->getNVtx(), 16);
    EXPECT_EQ(c->getNNormal(), 16);
    EXPECT_EQ(c->getNUv(0), 2);
    EXPECT_TRUE(c->hasUv1());
    EXPECT_EQ(c->getNTangent(), 0);
    EXPECT_EQ(c->getUv(1, 0).y, 4.f);
    EXPECT_EQ(c->getUv(1, 1).x, 3.f);
    EXPECT_EQ(c->getMaterial(1), payloadMat(0xA));
    EXPECT_EQ(c->m_translation.z, 3.f);
    ASSERT_NE(c->getAabbsForElements(), nullptr);
    // Independent storage.
    EXPECT_NE(c->getVtxPtr(), m.getVtxPtr());
    // Position 10 has x = 10 % 8 = 2 in both meshes. Writing 99 through the copy must leave that 2
    // in the source, which would fail if the two shared one buffer.
    c->m_vtx[10].x = 99.f;
    EXPECT_EQ(m.m_vtx[10].x, 2.f);
    // The copy came back with a count of 0, so this single call destroys it. Its destructor gives
    // up the copy's hold on the portal, taking the count from 2 to 1.
    c->removeReference();
    EXPECT_EQ(portal->getRefCount(), 1);
    // The mesh lets go of the portal and the shader first, so the two calls that follow give up
    // the last hold on each.
    m.setPortal(nullptr);
    m.setDisplacementShader(nullptr);
    portal->removeReference();
    shader->removeReference();
}

// The payload as a stream of the given version would carry it: normals as
// float4 before version 11, uvs as two floats before 5 and three before 11.
void writeLegacy(TarnelTest::MemoryStream& s, const PolygonMesh& m, unsigned version,
                 const std::vector<float>& uvs)
{
    m.ShapeBase::serialize(s);
    // Streams before version 6 lack the scale motion, before 7 the layer mask.
    std::vector<unsigned char>& bytes = s.bytes();
    // Both cuts must happen while the stream holds nothing but the shape part, since the layer
    // mask is found by counting back from the end. For version 4 the 140 bytes shrink to 136 and
    // then to 120; version 10 keeps them all.
    if (version < 7) bytes.erase(bytes.end() - 4, bytes.end());
    if (version < 6) bytes.erase(bytes.begin() + 112, bytes.begin() + 128);
    // Each array in the payload starts with two 8-byte numbers, its size and its capacity. Here
    // both are n, as if the array had no spare room.
    auto counts = [&s](uint64_t n) {
        s.write(&n, 8);
        s.write(&n, 8);
    };
    counts(m.m_faces.getSize());
    s.write(m.getFullFaces().getPtr(), 80 * m.m_faces.getSize());
    counts(m.m_vtx.getSize());
    s.write(m.m_vtx.getPtr(), 16 * m.m_vtx.getSize());
    counts(m.m_n.getSize());
    for (const half4& n : m.m_n)
    {
        const float4 f = TarnelTest::toFloat4(n);
        s.write(&f, 16);
    }
    // The uvs arrive as a flat list of floats, so the count is the length divided by the floats
    // per uv: 4 / 2 = 2 uvs for version 4, and 6 / 3 = 2 for version 10.
    const size_t perUv = version >= 5 ? 3 : 2;
    counts(uvs.size() / perUv);
    s.write(uvs.data(), uvs.size() * sizeof(float));
    // An empty material list is just its two zero counts. The portal after it is a pointer-sized
    // number, with 0 for none.
    counts(0);
    const uint64_t portal = 0;
    s.write(&portal, 8);
}

// Builds a unit square cut along the diagonal from corner 0 to corner 2. Normal and uv indices
// equal the position indices, so a face whose data went astray on the way through a stream is easy
// to spot.
void makeTwoTriangles(PolygonMesh& mesh)
{
    PolygonMesh* m = &mesh;
    addVertices(*m, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}});
    for (int i = 0; i < 4; ++i) addNormal(*m, 0, 0, 1);
    Face a = makeFace({0, 1, 2}), b = makeFace({0, 2, 3});
    // The second triangle uses entries 0, 2 and 3, so j = 0, 1, 2 must map to 0, 2, 3. The uv
    // indices below follow the same rule.
    for (int j = 0; j < 3; ++j) a.m_n[j] = j, b.m_n[j] = (j == 0 ? 0 : j + 1);
    m->m_faces.pushBack(a);
    m->m_faces.pushBack(b);
    m->holdFaceUvs();
    for (int j = 0; j < 3; ++j) m->m_faceUvs[0].m_t[j] = j, m->m_faceUvs[1].m_t[j] = (j == 0 ? 0 : j + 1);
    TarnelTest::setUv2(*m, {0, 0, 1, 0, 1, 1, 0, 1});
    m->setMaterial(payloadMat(0x77));
}

TEST(PolygonMeshPayload, CurrentLayoutRoundTrip)
{
    PolygonMesh mesh;
    makeTwoTriangles(mesh);
    PolygonMesh* src = &mesh;
    TarnelTest::MemoryStream stream;
    src->serialize(stream);
    // 140 + faces 16 + 160, positions 16 + 64, normals 16 + 32, uvs 16 + 32,
    // materials 16 + 8, portal 8; spare capacity adds nothing.
    EXPECT_EQ(stream.getSize(), 524u);

    PolygonMesh dst;
    dst.deserialize(stream, 13);
    // Reader and writer must agree on every field's size. A reader that took too few bytes would
    // leave the position short of the end even if the values checked below happened to be right.
    EXPECT_EQ(stream.position(), stream.getSize());
    ASSERT_EQ(dst.getNElements(), 2);
    EXPECT_EQ(dst.getNVtx(), 4);
    EXPECT_EQ(dst.getNNormal(), 4);
    EXPECT_EQ(dst.getNUv(0), 4);
    EXPECT_EQ(dst.m_faces[1].m_v[2], 3);
    EXPECT_EQ(dst.getUv(2, 0).x, 1.f);
    EXPECT_EQ(dst.m_n.getCapacity(), src->m_n.getCapacity());
    int material = 0;
    PointerTranslator translator;
    // The stream carries the material as the bare number 0x77. fixPointer looks that number up in
    // the translator and puts the live address in its place, so it has to run before getMaterial
    // can be compared.
    translator.pushBack(0x77, &material);
    dst.fixPointer(&translator);
    EXPECT_EQ(static_cast<const void*>(dst.getMaterial(0)), &material);
    EXPECT_EQ(dst.getPortal(), nullptr);
}

// The faces go into the stream as the 80-byte records (corners, normals, uv
// channels 0 and 1, material slot 0, type, light, padding 0) that the mesh
// holds apart, and come back apart: uvs and lights with the faces they
// belong to, none where a face had none.
TEST(PolygonMeshPayload, FacesStreamAsEightyByteRecordsWithTheirUvsAndLights)
{
    PolygonMesh mesh;
    makeTwoTriangles(mesh);
    // Only face 1 gets a light. Face 0 must then show -1 in its record, which tells a missing
    // light from light 0.
    ASSERT_TRUE(mesh.setElementLight(1, 6));
    FullFace want[2];
    // The records are compared byte by byte, so the padding and the unused material slot must be
    // zero here as well, not whatever the stack held.
    std::memset(want, 0, sizeof want);
    // A triangle's fourth corner repeats its third in the positions, but its fourth normal and uv
    // entries are -1. The two tables differ in just that column.
    const int corners[2][4] = {{0, 1, 2, 2}, {0, 2, 3, 3}};
    const int entries[2][4] = {{0, 1, 2, -1}, {0, 2, 3, -1}};
    for (int f = 0; f < 2; ++f)
    {
        for (int j = 0; j < 4; ++j)
        {
            want[f].m_v[j] = corners[f][j];
            want[f].m_n[j] = want[f].m_t[j] = entries[f][j];
            want[f].m_t1[j] = -1;
        }
        want[f].m_type = FACE_TRIANGLE;
        want[f].m_lightIdx = f == 1 ? 6 : -1;
    }
    TarnelTest::MemoryStream stream;
    mesh.serialize(stream);
    // The faces begin at byte 156: 140 bytes of shape data and the two 8-byte counts. The size is
    // asserted first because memcmp would otherwise read past the end of a short stream.
    ASSERT_GE(stream.getSize(), 156u + sizeof want);
    EXPECT_EQ(std::memcmp(stream.bytes().data() + 156, want, sizeof want), 0);

    PolygonMesh dst;
    dst.deserialize(stream, 13);
    const Array<FullFace, 0> got = dst.getFullFaces();
    ASSERT_EQ(got.getSize(), 2u);
    EXPECT_EQ(std::memcmp(got.getPtr(), want, sizeof want), 0);
    EXPECT_EQ(dst.getFaceLight(0), -1);
    EXPECT_EQ(dst.getFaceLight(1), 6);
    EXPECT_EQ(dst.getFaceLight(2), -1); // past the faces

    // Neither uvs nor lights: the stream carries -1 and nothing is held.
    PolygonMesh bare;
    addVertices(bare, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}});
    bare.m_faces.pushBack(makeFace({0, 1, 2}));
    const Array<FullFace, 0> records = bare.getFullFaces();
    for (int j = 0; j < 4; ++j) EXPECT_EQ(records[0].m_t[j], -1);
    EXPECT_EQ(records[0].m_lightIdx, -1);
    PolygonMesh copy;
    ASSERT_TRUE(copy.setFullFaces(records.getPtr(), records.getSize()));
    EXPECT_TRUE(copy.m_faceUvs.isEmpty());
    EXPECT_TRUE(copy.m_faceLights.isEmpty());
}

TEST(PolygonMeshPayload, ReadingFacesAnewFinishesThemAgain)
{
    // A mesh finished once (its box then recorded) that reads another
    // mesh's data takes that mesh's box on its next compile.
    PolygonMesh source;
    makeTwoTriangles(source);
    // The two meshes are alike except for this shift of 5 along x, so the box of the mesh that
    // reads the stream must move by exactly 5.
    for (float4& v : source.m_vtx) v = v + float4{5.f, 0.f, 0.f, 0.f};
    TarnelTest::MemoryStream stream;
    source.serialize(stream);

    PolygonMesh dst;
    makeTwoTriangles(dst);
    // This first run marks the faces as finished. Reading must undo that mark, or the second run
    // would skip its work and leave the old box in place.
    dst.finishAndDeferAabbs();
    const float before = dst.m_aabb.m_min[0];
    dst.deserialize(stream, 13);
    dst.finishAndDeferAabbs();
    EXPECT_EQ(dst.m_aabb.m_min[0], before + 5.f);
}

TEST(PolygonMeshPayload, OlderLayoutsAndDefaults)
{
    struct Case
    {
        unsigned version;
        std::vector<float> uvs;
        float4 expected; // stored half4 of uv 1, or the default uv's value
    };
    // The first two cases give uv 1 as (0.25, 0.75) in the old two-float and three-float layouts.
    // All the values are exact in half precision, so the comparisons can use a tolerance of 0.
    const Case cases[] = {
        {4, {0.25f, 0.75f, 0.25f, 0.75f}, {0.25f, 0.75f, 0, 0}},
        {10, {0.5f, 0.25f, 0.125f, 0.25f, 0.75f, 0.5f}, {0.25f, 0.75f, 0.5f, 0}},
        {4, {}, {0.5f, 0.5f, 0, 0}}, // no uvs: the default uv, shared by every corner
    };
    PolygonMesh mesh;
    makeTwoTriangles(mesh);
    PolygonMesh* src = &mesh;
    // The w of 0.5 makes sure that all four components of the older, wider normals are read back,
    // not only the direction.
    src->m_n[1] = make_half4(0.f, 1.f, 0.f, 0.5f);
    for (const Case& c : cases)
    {
        TarnelTest::MemoryStream stream;
        writeLegacy(stream, *src, c.version, c.uvs);
        PolygonMesh dst;
        dst.deserialize(stream, c.version);
        EXPECT_EQ(stream.position(), stream.getSize()) << c.version;
        ASSERT_EQ(dst.getNNormal(), 4);
        expectNear(TarnelTest::toFloat4(dst.m_n[1]), {0, 1, 0, 0.5f}, 0.f);
        const int k = c.uvs.empty() ? 0 : 1;
        // The default uv is checked through getUv alone. Its stored value is relative to a range
        // that starts at 0.5, so it would not equal the 0.5 expected here.
        if (!c.uvs.empty()) expectNear(TarnelTest::toFloat4(dst.m_uv[k]), c.expected, 0.f);
        const float3 uv = dst.getUv(k, 0);
        EXPECT_EQ(uv.x, c.expected.x);
        EXPECT_EQ(uv.y, c.expected.y);
        if (c.uvs.empty())
        {
            EXPECT_EQ(dst.getNUv(0), 1);
            // The streamed faces name uvs 2 and 3 at this corner. With a single default uv those
            // indices would point past the list, so they must all become 0.
            for (const FaceUvs& f : dst.m_faceUvs) EXPECT_EQ(f.m_t[2], 0);
            EXPECT_EQ(dst.m_faceUvs.getSize(), dst.m_faces.getSize());
        }
    }
}

TEST(PolygonMeshPayload, PortalsAndHostileFaces)
{
    PolygonMesh mesh;
    makeTwoTriangles(mesh);
    PolygonMesh* src = &mesh;
    auto* portal = new PointLight();
    src->setPortal(portal);
    src->m_faces[1].m_v[2] = 1000; // names no position
    TarnelTest::MemoryStream stream;
    src->serialize(stream);

    PolygonMesh known, unknown;
    known.deserialize(stream, 13);
    EXPECT_EQ(known.getNElements(), 1); // the broken face is dropped
    // The streamed portal is an address from the mesh that was written. It must not show up as a
    // portal until fixPointer has found a live object for it.
    EXPECT_EQ(known.getPortal(), nullptr);
    PointerTranslator translator;
    // The key is the address as it was streamed. The cast comes before the pointer loses its type,
    // so the translator holds the address of the LightBase part, the type a portal is used as.
    translator.pushBack(reinterpret_cast<uintptr_t>(portal), static_cast<LightBase*>(portal));
    known.fixPointer(&translator);
    EXPECT_EQ(known.getPortal(), portal);
    EXPECT_EQ(portal->getRefCount(), 2);

    // The same bytes are read a second time, now with a translator that knows nothing. An address
    // it cannot find becomes no portal, and no reference is added.
    stream.reset();
    unknown.deserialize(stream, 13);
    PointerTranslator empty;
    unknown.fixPointer(&empty);
    EXPECT_EQ(unknown.getPortal(), nullptr);
    EXPECT_EQ(portal->getRefCount(), 2);

    // A count far beyond the stream ends at the stream's end, not in memory.
    TarnelTest::MemoryStream hostile;
    src->ShapeBase::serialize(hostile);
    // At 80 bytes a face, 2^40 faces would need 80 TiB. The reader must therefore run into the end
    // of the stream before it tries to reserve room for what the count claims.
    const uint64_t huge[2] = {uint64_t(1) << 40, uint64_t(1) << 40};
    hostile.write(huge, sizeof(huge));
    PolygonMesh victim;
    EXPECT_THROW(victim.deserialize(hostile, 13), std::out_of_range);
    // Both meshes hold the portal, which makes the count 2. They let go first, so that the last
    // call gives up the creator's hold and destroys it.
    known.setPortal(nullptr);
    src->setPortal(nullptr);
    portal->removeReference();
}
} // namespace
