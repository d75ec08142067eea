// Polygon mesh data and loading: defaults, uvs, finishLoading, boxes, the BVH,
// fit, materials, and the setters that drop the cached render mesh.
#include "ExpectFloat4.h"
#include "MeshTestSupport.h"
#include "Scene/SceneTestSupport.h"

#include "Base/Error.h"
#include "Light/PointLight.h"
#include "Notify/Observer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace Tarnel;
using TarnelTest::addNormal;
using TarnelTest::addVertices;
using TarnelTest::expectNear;
using TarnelTest::makeFace;

namespace
{
TEST(PolygonMesh, DefaultsOfANewMesh)
{
    PolygonMesh m;
    for (int c = 0; c < 2; ++c)
    {
        expectNear(m.getUvRangePtr(c)[0], {0, 0, 0, 0}, 0.f);
        expectNear(m.getUvRangePtr(c)[1], {1, 1, 1, 1}, 0.f);
    }
    EXPECT_EQ(m.getBoundaryInterpolation(), 2u);
    EXPECT_EQ(m.getFVarLinearInterpolationRule(), 5u);
    EXPECT_EQ(m.getCreaseMethod(), "normal");
    EXPECT_EQ(m.getTriangleSubdivisionRule(), "catmark");
    EXPECT_EQ(m.m_dispScaleMin, 0.f);
    EXPECT_EQ(m.m_dispScaleMax, 1.f);
    EXPECT_TRUE(m.m_materials.isEmpty());
    // An empty list counts as per-face. Only a list holding a single material gives false, as the
    // materials test shows after setMaterial.
    EXPECT_TRUE(m.hasPerFaceMaterial());
    EXPECT_EQ(m.m_renderMeshState->m_displacementShader, nullptr);
    EXPECT_EQ(m.getAccStructure(), nullptr);
    EXPECT_EQ(m.getSubdiv(), 0u);
    EXPECT_FALSE(m.isLeftHanded());
    EXPECT_FALSE(m.hasUv1());
}

TEST(PolygonMesh, UvsAreStoredRelativeToTheirRange)
{
    PolygonMesh m;
    // The items (2, 4) and (6, 8) set the range, and each uv is stored as (value - min) / (max -
    // min). The first becomes 0 and the second 1, and getUv turns the 1 back into 1 * 4 + 2 = 6.
    TarnelTest::setUv2(m, {2, 4, 6, 8});
    expectNear(m.getUvRangePtr(0)[0], {2, 4, 0, 0}, 0.f);
    expectNear(m.getUvRangePtr(0)[1], {6, 8, 0, 0}, 0.f);
    expectNear(TarnelTest::toFloat4(m.m_uv[0]), {0, 0, 0, 0}, 0.f);
    expectNear(TarnelTest::toFloat4(m.m_uv[1]), {1, 1, 0, 0}, 0.f);
    const float3 uv = m.getUv(1, 0);
    EXPECT_EQ(uv.x, 6.f);
    EXPECT_EQ(uv.y, 8.f);
    // Channel 1 of a mesh without it reads channel 0 under channel 1's range.
    EXPECT_EQ(m.getUv(1, 1).x, 1.f);
    // An absent uv is (0, 0, 0), never an array read.
    for (int i : {-1, 2, 1 << 30}) EXPECT_EQ(m.getUv(i, 0).x + m.getUv(i, 0).y + m.getUv(i, 0).z, 0.f) << i;

    // Equal items: scale 1, stored 0, read back as the item.
    TarnelTest::setUv2(m, {3, 5, 3, 5, 3, 5}, 1);
    EXPECT_TRUE(m.hasUv1());
    EXPECT_EQ(float(m.m_uv1[2].x), 0.f);
    EXPECT_EQ(m.getUv(2, 1).x, 3.f);
    EXPECT_EQ(m.getUv(2, 1).y, 5.f);
    // Nothing happens for no items.
    TarnelTest::setUv2(m, {}, 1);
    EXPECT_EQ(m.getNUv(1), 3);
}

TEST(PolygonMesh, FinishLoadingAppendsFaceNormals)
{
    PolygonMesh m;
    addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}});
    // These corners run counterclockwise seen from +z, so the new normal points along +z. The
    // triangle after it lists its corners the other way round and gets -z.
    m.m_faces.pushBack(makeFace({0, 1, 2, 3}));
    m.m_faces.pushBack(makeFace({0, 2, 1}));
    m.finishLoading();
    ASSERT_EQ(m.getNNormal(), 2);
    expectNear(TarnelTest::toFloat4(m.m_n[0]), {0, 0, 1, 0}, 0.f);
    expectNear(TarnelTest::toFloat4(m.m_n[1]), {0, 0, -1, 0}, 0.f);
    // A face without normals gets one new normal, shared by its corners, not one per corner.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m_faces[0].m_n[j], 0);
    EXPECT_EQ(m.m_faces[1].m_n[0], 1);
    EXPECT_EQ(m.m_faces[1].m_n[2], 1);
    // A triangle's unused fourth normal index becomes 0, while a quad's takes the new normal like
    // its other corners.
    EXPECT_EQ(m.m_faces[1].m_n[3], 0);
}

// One triangle (0,0,0) (1,0,0) (0,1,0), whose winding faces +z, with three
// normals of the given z signs; uv indices 0, 1, 2 in both channels.
struct WindingCase
{
    const char* name;
    float nz[3];
    int normalIdx1; // index of corner 1's normal (-1: none)
    bool flipped;
};

TEST(PolygonMesh, FinishLoadingTurnsFacesThatOpposeTheirNormals)
{
    // A face is turned only if every corner has a normal and all of them oppose the winding. One
    // normal that agrees, or one that is missing, leaves the face as it was.
    const WindingCase cases[] = {
        {"all against", {-1, -1, -1}, 1, true},
        {"two against", {-1, 1, -1}, 1, false},
        {"all along", {1, 1, 1}, 1, false},
        {"corner without normal", {-1, -1, -1}, -1, false},
    };
    for (const WindingCase& c : cases)
    {
        PolygonMesh m;
        addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
        for (float z : c.nz) addNormal(m, 0, 0, z);
        TarnelTest::setUv2(m, {0, 0, 1, 0, 0, 1});
        TarnelTest::setUv2(m, {0, 0, 1, 0, 0, 1}, 1);
        Face f = makeFace({0, 1, 2});
        for (int j = 0; j < 3; ++j) f.m_n[j] = j;
        // Overrides the index from the loop above, so that one case has a gap at corner 1 while
        // the three normals themselves still exist.
        f.m_n[1] = c.normalIdx1;
        m.m_faces.pushBack(f);
        m.holdFaceUvs();
        for (int j = 0; j < 3; ++j) m.m_faceUvs[0].m_t[j] = m.m_faceUvs[0].m_t1[j] = j;
        m.finishLoading();
        const Face& g = m.m_faces[0];
        const FaceUvs& t = m.getFaceUvs(0);
        // Turning a triangle swaps corners 0 and 2 and leaves corner 1, so {0, 1, 2} becomes {2,
        // 1, 0}. The expected first index is then 2, and the third is 2 - 2 = 0.
        const int first = c.flipped ? 2 : 0;
        EXPECT_EQ(g.m_v[0], first) << c.name;
        EXPECT_EQ(g.m_v[2], 2 - first) << c.name;
        // The fourth corner must repeat the third after the swap too; otherwise it would still
        // name the old one.
        EXPECT_EQ(g.m_v[3], g.m_v[2]) << c.name;
        EXPECT_EQ(g.m_n[0], first) << c.name;
        EXPECT_EQ(t.m_t[0], first) << c.name;
        EXPECT_EQ(t.m_t1[0], 0) << c.name; // the second uv set keeps its order
        // No normal is appended even when corner 1 lacks one. The other corners bring theirs, so
        // the face does not count as one without normals.
        EXPECT_EQ(m.getNNormal(), 3) << c.name;
    }
}

TEST(PolygonMesh, LargeMeshesFinishAndBoundAsSmallOnesDo)
{
    // Enough faces for the parallel path: a strip of triangles with their
    // own normals, every third one facing against its winding; then one
    // face without normals, which sends the next call down the serial path.
    const int faces = 70000;
    PolygonMesh m;
    addNormal(m, 0, 0, 1);
    addNormal(m, 0, 0, -1);
    // One pair of positions more than there are faces, because face i also uses position 2 * i + 2
    // from the next pair. The last face reaches position 2 * faces, which leaves 2 * faces + 1
    // unused.
    for (int i = 0; i <= faces; ++i)
    {
        const float x = float(i), y = float(i % 7);
        addVertices(m, {{x, y, 0, 0}, {x, y + 1, float(i % 5), 0}});
    }
    for (int i = 0; i < faces; ++i)
    {
        Face f = makeFace({2 * i, 2 * i + 2, 2 * i + 1});
        const int normal = i % 3 == 0 ? 1 : 0;
        for (int j = 0; j < 3; ++j) f.m_n[j] = normal;
        m.m_faces.pushBack(f);
    }
    // The expected faces are copied before finishLoading changes them in place, then turned by a
    // plain loop over one face at a time that the result must match.
    std::vector<Face> expected(m.m_faces.begin(), m.m_faces.end());
    for (int i = 0; i < faces; ++i)
    {
        Face& f = expected[i];
        const float4 g = PolygonMesh::faceNormal(m.m_vtx[f.m_v[0]], m.m_vtx[f.m_v[1]], m.m_vtx[f.m_v[2]]);
        // Each face uses one normal for all its corners, so looking at corner 0 settles whether
        // all of them oppose the winding. Only z matters, because both normals lie along z.
        if (g.z * (f.m_n[0] == 1 ? -1.f : 1.f) < 0.f) std::swap(f.m_v[0], f.m_v[2]);
        f.m_v[3] = f.m_v[2];
    }
    m.finishLoading();
    for (int i = 0; i < faces; ++i)
        ASSERT_EQ(std::memcmp(m.m_faces[i].m_v, expected[i].m_v, sizeof expected[i].m_v), 0) << i;
    EXPECT_EQ(m.getNNormal(), 2);

    // The box of the corners the faces use (the last vertex is in none).
    m.deferAabbsForElements();
    // The last face reaches x = 70000. The largest y is 6 + 1 = 7, from the second position of a
    // pair, and the largest z is 4, from i % 5.
    const float most[3] = {float(faces), 7.f, 4.f};
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_EQ(m.m_aabb.m_min[a], 0.f) << a;
        EXPECT_EQ(m.m_aabb.m_max[a], most[a]) << a;
    }

    // Two normals exist already, at 0 and 1, so the one made for this face must get index 2. The
    // faces finished before are run through again and must add none.
    Face bare = makeFace({0, 2, 1});
    m.m_faces.pushBack(bare);
    m.finishLoading();
    EXPECT_EQ(m.getNNormal(), 3) << "the face without normals gets the third";
    EXPECT_EQ(m.m_faces[faces].m_n[0], 2);
}

TEST(PolygonMesh, LargeMeshesAppendFaceNormalsInFaceOrder)
{
    // Many blocks of faces, finished with their box: faces without normals (triangles and quads
    // mixed) take new normals in face order, between faces that bring
    // their own.
    const int faces = 100003;
    PolygonMesh m;
    // Normal 0 is the one shared by the faces that bring their own. New normals therefore start at
    // index 1.
    addNormal(m, 0, 0, 1);
    for (int i = 0; i <= faces; ++i)
    {
        const float x = float(i), z = float(i % 3);
        addVertices(m, {{x, 0, z, 0}, {x, 1, 0, 0}});
    }
    for (int i = 0; i < faces; ++i)
    {
        // Every fourth face is a quad and every fifth brings normals. The two patterns overlap, so
        // both kinds of face occur with and without normals.
        const bool quad = i % 4 == 1;
        Face f = quad ? makeFace({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1}) : makeFace({2 * i, 2 * i + 2, 2 * i + 1});
        if (i % 5 == 0)
            for (int j = 0; j < (quad ? 4 : 3); ++j) f.m_n[j] = 0;
        m.m_faces.pushBack(f);
    }
    m.finishAndDeferAabbs();
    // Walks the faces in order and holds the index that the next face without normals must have
    // received. If blocks of faces were numbered in the order they happened to finish, this would
    // break at a block's edge.
    int next = 1;
    for (int i = 0; i < faces; ++i)
    {
        const Face& f = m.m_faces[i];
        if (i % 5 == 0)
        {
            ASSERT_EQ(f.m_n[0], 0) << i;
            continue;
        }
        ASSERT_EQ(f.m_n[0], next) << i;
        ASSERT_EQ(f.m_n[2], next) << i;
        // Only a quad uses the fourth index. For a triangle it is 0, as for small meshes.
        ASSERT_EQ(f.m_n[3], f.m_type == FACE_QUAD ? next : 0) << i;
        const float4 g = PolygonMesh::faceNormal(m.m_vtx[f.m_v[0]], m.m_vtx[f.m_v[1]], m.m_vtx[f.m_v[2]]);
        // The stored normal has half precision while the fresh one is in full floats, so a small
        // tolerance is needed here.
        expectNear(TarnelTest::toFloat4(m.m_n[next]), g, 2e-3f);
        ++next;
    }
    // Of the 100003 faces, 20001 have an index divisible by 5 and keep normal 0. The other 80002
    // add one each, which makes 80003 with the first.
    EXPECT_EQ(m.getNNormal(), next);

    // The box made in the same pass is the one of the faces' corners.
    const Aabb fused = m.m_aabb;
    m.deferAabbsForElements();
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_EQ(fused.m_min[a], m.m_aabb.m_min[a]) << a;
        EXPECT_EQ(fused.m_max[a], m.m_aabb.m_max[a]) << a;
    }
}

TEST(PolygonMesh, FinishLoadingReversesQuadsAndClampsUvIndices)
{
    PolygonMesh m;
    TarnelTest::makeUnitQuad(m);
    // The unit quad winds towards +z, so four normals along -z oppose it at every corner and force
    // the turn.
    for (int j = 0; j < 4; ++j) addNormal(m, 0, 0, -1);
    TarnelTest::setUv2(m, {0, 0, 1, 0, 1, 1});          // three uvs: index 3 is past them
    TarnelTest::setUv2(m, {0, 0, 1, 0, 1, 1, 0, 1}, 1); // four
    Face& f = m.m_faces[0];
    for (int j = 0; j < 4; ++j) f.m_n[j] = j;
    FaceUvs& t = m.m_faceUvs[0];
    // With four uvs in channel 1, index 4 is the first one out of range, -7 is negative and 3 is
    // the last valid one. Channel 1 is not reversed, so the results are found at the same corners.
    t.m_t1[0] = 4;
    t.m_t1[1] = -7;
    t.m_t1[2] = 3;
    m.finishLoading();
    const Face& g = m.m_faces[0];
    // A quad is turned by reversing all four corners, 0 with 3 and 1 with 2, unlike a triangle,
    // where the middle corner stays.
    const int v[4] = {3, 2, 1, 0};
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ(g.m_v[j], v[j]);
        EXPECT_EQ(g.m_n[j], v[j]);
    }
    // Reversed m_t was {3, 2, 1, 0}; 3 is not below the uv count.
    EXPECT_EQ(t.m_t[0], -1);
    // Reversing put 2 at corner 1. It is below the count of three uvs and so survives.
    EXPECT_EQ(t.m_t[1], 2);
    EXPECT_EQ(t.m_t1[0], -1);
    EXPECT_EQ(t.m_t1[1], -1);
    EXPECT_EQ(t.m_t1[2], 3);

    // A second run changes nothing.
    Face before;
    FaceUvs beforeUvs;
    // Copies are needed because g and t refer to the mesh's own data, which the second run may
    // write. The turned face now agrees with its normals, so it must not be turned back.
    std::memcpy(&before, &g, sizeof(Face));
    std::memcpy(&beforeUvs, &t, sizeof(FaceUvs));
    m.finishLoading();
    EXPECT_EQ(std::memcmp(&before, &m.m_faces[0], sizeof(Face)), 0);
    EXPECT_EQ(std::memcmp(&beforeUvs, &m.m_faceUvs[0], sizeof(FaceUvs)), 0);
    EXPECT_EQ(m.getNNormal(), 4);
}

TEST(PolygonMesh, BoxesFollowTheFaces)
{
    PolygonMesh m;
    addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 2, 0, 0}, {5, 5, 5, 0}, {-1, 7, 3, 0}});
    m.m_faces.pushBack(makeFace({0, 1, 2}));
    EXPECT_EQ(m.getAabbsForElements(), nullptr);
    m.computeAabbsForElements();
    ASSERT_NE(m.getAabbsForElements(), nullptr);
    // There is now one box for two faces. The getter must return null for such a list, since a
    // reader going by the face count would run past its end.
    m.m_faces.pushBack(makeFace({0, 3, 4, 2}));
    EXPECT_EQ(m.getAabbsForElements(), nullptr);
    m.computeAabbsForElements();
    const Aabb* boxes = m.getAabbsForElements();
    ASSERT_NE(boxes, nullptr);
    // The w components keep the values an empty box starts with, -FLT_MAX for the maximum and
    // FLT_MAX for the minimum, because only x, y and z grow with the corners.
    expectNear(boxes[0].m_max, {1, 2, 0, -FLT_MAX}, 0.f);
    expectNear(boxes[1].m_min, {-1, 0, 0, FLT_MAX}, 0.f);
    expectNear(m.m_aabb.m_max, {5, 7, 5, -FLT_MAX}, 0.f);
    expectNear(m.m_aabb.m_min, {-1, 0, 0, FLT_MAX}, 0.f);
}

TEST(PolygonMesh, CompileBuildsTheFaceTreeOnce)
{
    PolygonMesh m;
    // Triangle i covers x from i to i + 1, so a query's x range tells directly which faces it must
    // find.
    for (int i = 0; i < 50; ++i)
    {
        addVertices(m, {{float(i), 0, 0, 0}, {float(i) + 1, 0, 0, 0}, {float(i), 1, 0, 0}});
        m.m_faces.pushBack(makeFace({3 * i, 3 * i + 1, 3 * i + 2}));
    }
    m.computeAabbsForElements();
    EXPECT_EQ(m.compile(), 0);
    // Only the OpenCL world reads the BVH: compile leaves it to the first reader.
    EXPECT_EQ(m.m_renderMeshState->m_accStructure, nullptr);
    // This first read builds the tree, and the address is kept to show that a second compile does
    // not replace it.
    const AccBase* bvh = m.getAccStructure();
    ASSERT_NE(bvh, nullptr);
    Array<unsigned> hits;
    // The box takes its maximum first and its minimum second.
    bvh->queryVolume(Aabb({10.5f, 0.5f, 0.f, 0.f}, {9.8f, 0.1f, 0.f, 0.f}), hits);
    ASSERT_EQ(hits.getSize(), 2u); // faces 9 and 10 span x = 9.8 .. 10.5
    // The order of the hits is left open, so their sum is checked: 9 + 10 = 19.
    EXPECT_EQ(hits[0] + hits[1], 19u);
    m.compile();
    EXPECT_EQ(m.getAccStructure(), bvh);
}

TEST(PolygonMesh, FitScalesUniformlyIntoTheBox)
{
    PolygonMesh m;
    addVertices(m, {{0, 0, 0, 0}, {2, 1, 1, 0}, {2, 0, 0, 0}});
    m.m_faces.pushBack(makeFace({0, 1, 2}));
    // The mesh measures 2 by 1 by 1 and the target 4 by 4 by 4, giving ratios 2, 4 and 4. The
    // smallest is used for all axes so that nothing sticks out: x = 0 becomes (0 - 1) * 2 + 12 =
    // 10.
    m.fit(Aabb({14, 4, 4, 0}, {10, 0, 0, 0}));
    // Scale 2 about the centres (1, .5, .5) -> (12, 2, 2).
    expectNear(m.m_vtx[0], {10, 1, 1, 1}, 1e-6f);
    expectNear(m.m_vtx[1], {14, 3, 3, 1}, 1e-6f);
    expectNear(m.m_aabb.m_max, {14, 3, 3, -FLT_MAX}, 1e-6f);
    ASSERT_NE(m.getAabbsForElements(), nullptr);
    // A mesh of one point is only moved, never scaled by an infinity.
    PolygonMesh p;
    addVertices(p, {{1, 1, 1, 0}});
    // The point has no extent on any axis, so a ratio would divide by zero. It only moves to the
    // centre of the target, (2, 2, 2).
    p.fit(Aabb({4, 4, 4, 0}, {0, 0, 0, 0}));
    expectNear(p.m_vtx[0], {2, 2, 2, 1}, 0.f);
}

// Keeps the kind of each notification in order of arrival, so one comparison checks both what was
// sent and how often.
class CountingObserver : public Observer
{
public:
    void notify(unsigned kind) override { kinds.push_back(kind); }
    std::vector<unsigned> kinds;
};

TEST(PolygonMesh, MaterialsPerMeshAndPerFace)
{
    PolygonMesh m;
    for (int i = 0; i < 4; ++i) m.m_faces.pushBack(makeFace({0, 1, 2}));
    int a = 0, b = 0, x = 0;
    m.setMaterial(&a);
    EXPECT_FALSE(m.hasPerFaceMaterial());
    // With one material for the whole mesh the index does not matter, not even 7 in a mesh of four
    // faces.
    EXPECT_EQ(m.getMaterial(7), reinterpret_cast<const MaterialNode*>(&a));

    // Setting a single face widens the one material to a table with an entry per face. The other
    // three entries take the material that applied before.
    m.setMaterialFace(&b, 2);
    ASSERT_EQ(m.m_materials.getSize(), 4u);
    EXPECT_TRUE(m.hasPerFaceMaterial());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.m_materials[i], i == 2 ? static_cast<void*>(&b) : &a) << i;

    // Emptied first, so that the text checked below can only come from the call that follows.
    s_error.clear();
    try
    {
        // The four faces are 0 to 3, so 4 is the first index without a face.
        m.setMaterialFace(&x, 4);
        FAIL() << "no failure";
    }
    catch (const Exception& e)
    {
        EXPECT_EQ(e.getCode(), 4);
        EXPECT_NE(std::string(s_error.m_message).find("cannot set material to non existing face"), std::string::npos);
        EXPECT_NE(std::string(s_error.m_message).find("i < m_faces.getSize()"), std::string::npos);
    }
    EXPECT_THROW(m.setMaterialFace(&x, -1), Exception);
    EXPECT_EQ(m.m_materials[0], &a);

    CountingObserver obs;
    m.addObserver(&obs);
    m.setMaterial(&x);
    EXPECT_EQ(obs.kinds, std::vector<unsigned>{ShapeBase::kChangeKind});
    // Setting one material for the mesh replaces the table of four by a single entry.
    EXPECT_EQ(m.m_materials.getSize(), 1u);
    EXPECT_EQ(m.getMaterial(3), reinterpret_cast<const MaterialNode*>(&x));
    // The observer was declared after the mesh and is destroyed before it, so it must be taken off
    // while it still exists.
    m.deleteObserver(&obs);
}

// A render mesh that counts its destruction, attached to a source mesh.
using PolyCountedMesh = TarnelTest::Counted<PolygonMesh>;

// One call on a mesh that has a cached render mesh, with the effects it must have. Dropping the
// render mesh and finishing the faces again are separate: a call may cause either, both or
// neither.
struct SetterCase
{
    const char* name;
    std::function<void(PolygonMesh&)> call;
    // Whether the call must release the render mesh and clear the processed flag.
    bool drops;
    // Whether it changes the faces, positions or uvs, so that the next
    // compile finishes the faces again.
    bool refinishes = false;
};

TEST(PolygonMesh, SettersDropTheRenderMeshWhenTheDerivationChanges)
{
    int shaderDestroyed = 0;
    auto* shader = new TarnelTest::Counted<MaterialNode>(&shaderDestroyed);
    auto* portal = new PointLight();
    // Cases named "same" mostly pass the value already held and must change nothing. The scale
    // range is the exception, since its setter drops the render mesh even for the current 0 and 1.
    // NaN equals nothing, so it always counts as a new crease weight.
    const SetterCase cases[] = {
        {"same level", [](PolygonMesh& m) { m.setSubdiv(0); }, false},
        {"new level", [](PolygonMesh& m) { m.setSubdiv(2); }, true},
        {"same boundary", [](PolygonMesh& m) { m.setBoundaryInterpolation(2); }, false},
        {"new boundary", [](PolygonMesh& m) { m.setBoundaryInterpolation(1); }, true},
        {"same crease", [](PolygonMesh& m) { m.setCreaseWeight(0.f); }, false},
        {"nan crease", [](PolygonMesh& m) { m.setCreaseWeight(NAN); }, true},
        {"same range", [](PolygonMesh& m) { m.setDisplacementScaleRange(0.f, 1.f); }, true},
        {"same adaptive", [](PolygonMesh& m) { m.setAdaptiveSubdParams({0, 0, 0, 0}, 0.f, 0); }, false},
        {"new camera", [](PolygonMesh& m) { m.setAdaptiveSubdParams({0, 0, 1, 0}, 0.f, 0); }, true},
        {"no shader", [](PolygonMesh& m) { m.setDisplacementShader(nullptr); }, false},
        {"shader", [shader](PolygonMesh& m) { m.setDisplacementShader(shader); }, true},
        {"portal", [portal](PolygonMesh& m) { m.setPortal(portal); }, true},
        {"material", [](PolygonMesh& m) { m.setMaterial(nullptr); }, true},
        {"face material", [](PolygonMesh& m) { m.setMaterialFace(nullptr, 0); }, true},
        {"default uv", [](PolygonMesh& m) { m.setDefaultUv(); }, true, true},
        {"uvs", [](PolygonMesh& m) { TarnelTest::setUv2(m, {1, 2}); }, false, true},
        {"fit", [](PolygonMesh& m) { m.fit(Aabb({1, 1, 1, 0}, {0, 0, 0, 0})); }, false, true},
    };
    for (const SetterCase& c : cases)
    {
        PolygonMesh m;
        TarnelTest::makeUnitQuad(m);
        int destroyed = 0;
        // No reference is added: the mesh takes over the creator's hold, so releasing it once
        // destroys the render mesh and raises the counter.
        m.m_renderMesh = new PolyCountedMesh(&destroyed);
        m.m_renderMeshState->m_processed = true;
        // Marks the faces as finished before the call, so the check afterwards shows whether the
        // call itself took the mark away.
        m.finishAndDeferAabbs();
        ASSERT_TRUE(m.m_renderMeshState->m_facesFinished);
        c.call(m);
        EXPECT_EQ(m.m_renderMeshState->m_facesFinished, !c.refinishes) << c.name;
        EXPECT_EQ(destroyed, c.drops ? 1 : 0) << c.name;
        EXPECT_EQ(m.m_renderMesh == nullptr, c.drops) << c.name;
        EXPECT_EQ(m.m_renderMeshState->m_processed, !c.drops) << c.name;
    }
    // Each mesh that took the shader and the portal released them.
    EXPECT_EQ(shaderDestroyed, 0);
    EXPECT_EQ(shader->getRefCount(), 0);
    EXPECT_EQ(portal->getRefCount(), 0);
    // The count is already 0, yet the object still lives. This call gives up the creator's
    // uncounted hold and destroys it.
    shader->removeReference();
    EXPECT_EQ(shaderDestroyed, 1);
    portal->removeReference();
}

TEST(PolygonMesh, ClearingReleasesOnlyItsOwnReference)
{
    PolygonMesh m;
    int destroyed = 0;
    auto* r = new PolyCountedMesh(&destroyed);
    // The count goes from 0 to 1. Clearing takes it back to 0 without destroying the mesh, and
    // only the next removeReference, made at 0, destroys it.
    r->addReference(); // another holder
    m.m_renderMesh = r;
    m.clearRenderMesh();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(r->getRefCount(), 0);
    r->removeReference();
    EXPECT_EQ(destroyed, 1);

    // A mesh that is its own render mesh is never destroyed by clearing.
    m.m_renderMesh = &m;
    m.m_renderMeshState->m_processed = true;
    // Goes through a setter, so it covers the path by which clearing normally happens. The mesh is
    // a local variable here, and releasing it as its own render mesh would delete an object that
    // was never allocated with new.
    m.setSubdiv(1);
    EXPECT_EQ(m.m_renderMesh, nullptr);
    EXPECT_FALSE(m.m_renderMeshState->m_processed);

    // The destructor releases a separate render mesh.
    {
        PolygonMesh owner;
        owner.m_renderMesh = new PolyCountedMesh(&destroyed);
    }
    // The counter was 1 from the first part, so 2 means exactly one more destruction, the one made
    // by the owner's destructor.
    EXPECT_EQ(destroyed, 2);
}

TEST(PolygonMesh, ReferencesOnPortalAndShader)
{
    PolygonMesh m;
    auto* portal = new PointLight();
    m.setPortal(portal);
    EXPECT_EQ(portal->getRefCount(), 1);
    m.setPortal(portal); // the same portal again keeps its count
    EXPECT_EQ(portal->getRefCount(), 1);
    EXPECT_EQ(m.getPortal(), portal);
    m.setPortal(nullptr);
    EXPECT_EQ(portal->getRefCount(), 0);

    int destroyed = 0;
    auto* shader = new TarnelTest::Counted<MaterialNode>(&destroyed);
    m.setDisplacementShader(shader);
    // Setting the same shader again must neither add a second reference nor drop the one held.
    m.setDisplacementShader(shader);
    EXPECT_EQ(shader->getRefCount(), 1);
    m.setDisplacementShader(nullptr);
    EXPECT_EQ(shader->getRefCount(), 0);
    EXPECT_EQ(destroyed, 0);
    shader->removeReference();
    portal->removeReference();
    EXPECT_EQ(destroyed, 1);
}

TEST(PolygonMesh, DefaultUvAndLeftHandedness)
{
    PolygonMesh m;
    TarnelTest::makeUnitQuad(m);
    // The quad's own uvs are replaced by a single one that all its corners share.
    m.setDefaultUv();
    ASSERT_EQ(m.getNUv(0), 1);
    expectNear(m.getUvRangePtr(0)[0], {0.5f, 0.5f, 0, 0}, 0.f);
    // The range starts at 0.5 and the stored value is 0, so reading gives 0.5 whatever the width
    // of the range.
    EXPECT_EQ(float(m.m_uv[0].x), 0.f);
    EXPECT_EQ(m.getUv(0, 0).x, 0.5f);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m_faceUvs[0].m_t[j], 0);

    addNormal(m, 0, 0, -1);
    addNormal(m, 0, 0, 1);
    // The corners wind towards +z. Normal 0 points along -z and normal 1 along +z, so the three
    // index sets stand for all against, one along, and one missing.
    const int32_t v[3] = {0, 1, 2}, against[3] = {0, 0, 0}, mixed[3] = {0, 1, 0}, none[3] = {0, -1, 0};
    m.setLeftHanded(v, against);
    EXPECT_TRUE(m.isLeftHanded());
    // The flag was just set to true, so this also shows that each call decides anew and does not
    // keep an earlier answer.
    m.setLeftHanded(v, mixed);
    EXPECT_FALSE(m.isLeftHanded());
    m.setLeftHanded(v, none);
    EXPECT_FALSE(m.isLeftHanded());
}
} // namespace

TEST(PolygonMesh, DeferredFaceBoxesEqualTheComputedOnes)
{
    // The render mesh gets its local box at once and its face boxes when
    // they are first read; both must be what computing them at once gives.
    PolygonMesh eager, deferred;
    for (PolygonMesh* m : {&eager, &deferred})
    {
        addVertices(*m, {{0, 0, 0, 0}, {2, 0, 1, 0}, {2, 3, 1, 0}, {0, 3, -1, 0}, {5, 5, 5, 0}});
        m->m_faces.pushBack(makeFace({0, 1, 2}));
        m->m_faces.pushBack(makeFace({0, 2, 3, 1}));
    }
    eager.computeAabbsForElements();
    deferred.deferAabbsForElements();
    // Vertex 4 belongs to no face and stays outside the box.
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_EQ(deferred.m_aabb.m_min[a], eager.m_aabb.m_min[a]);
        EXPECT_EQ(deferred.m_aabb.m_max[a], eager.m_aabb.m_max[a]);
    }
    // Position 4 has x = 5. A box taken over all positions, not just the corners of the faces,
    // would show 5 here.
    EXPECT_EQ(eager.m_aabb.m_max[0], 2.f);
    // Deferring gives only the mesh's own box. The list per face stays empty until the getter on
    // the next line fills it.
    EXPECT_TRUE(deferred.m_aabbsForElements.isEmpty());
    const Aabb* boxes = deferred.getAabbsForElements();
    ASSERT_NE(boxes, nullptr);
    for (int i = 0; i < 2; ++i)
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_EQ(boxes[i].m_min[a], eager.getAabbsForElements()[i].m_min[a]);
            EXPECT_EQ(boxes[i].m_max[a], eager.getAabbsForElements()[i].m_max[a]);
        }
    // A copy made while the boxes are still deferred fills its own.
    PolygonMesh later;
    addVertices(later, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
    later.m_faces.pushBack(makeFace({0, 1, 2}));
    later.deferAabbsForElements();
    // The copy starts with a count of 0, so one removeReference is enough to destroy it. The
    // unique_ptr calls this instead of delete, even if an assertion leaves the test early.
    const auto release = [](PolygonMesh* p) { p->removeReference(); };
    std::unique_ptr<PolygonMesh, decltype(release)> copy(later.copy(), release);
    // The source's list was still empty when the copy was made, so the copy has to know that its
    // boxes are pending and work them out from its own faces.
    ASSERT_NE(copy->getAabbsForElements(), nullptr);
    EXPECT_EQ(copy->getAabbsForElements()[0].m_max[1], 1.f);
}
