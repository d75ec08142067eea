// Tangent frames: the per-triangle derivatives and the per-normal tangent
// groups with their handedness.
#include "ExpectFloat4.h"
#include "MeshTestSupport.h"

#include "Shape/TangentFrame.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarnel;
using TarnelTest::addNormal;
using TarnelTest::addVertices;
using TarnelTest::expectNear;
using TarnelTest::makeFace;
using TarnelTest::toFloat4;

namespace
{
TEST(TangentFrame, DerivativesOfATriangle)
{
    const float4 n = {0, 0, 1, 0};
    const float4 p0 = {0, 0, 0, 0}, p1 = {2, 0, 0, 0}, p2 = {0, 4, 0, 0};
    float4 dpdu, dpdv;
    // u along x, v along y, scaled by the uv span: not normalised.
    EXPECT_FALSE(calcDpDu(n, p0, p1, p2, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, dpdu, dpdv));
    expectNear(dpdu, {2, 0, 0, 0});
    expectNear(dpdv, {0, 4, 0, 0});

    // Degenerate uvs: a unit frame around n.
    EXPECT_TRUE(calcDpDu(n, p0, p1, p2, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, dpdu, dpdv));
    expectNear(dpdu, {0, -1, 0, 0});
    expectNear(dpdv, {1, 0, 0, 0});
    const float4 tilted = {0.6f, 0.8f, 0, 0};
    EXPECT_TRUE(calcDpDu(tilted, p0, p1, p2, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, dpdu, dpdv));
    EXPECT_NEAR(dot3(dpdu, tilted), 0.f, 1e-6f);
    EXPECT_NEAR(length3(dpdu), 1.f, 1e-6f);

    // A zero normal.
    EXPECT_TRUE(calcDpDu({0, 0, 0, 0}, p0, p0, p0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, dpdu, dpdv));
    expectNear(dpdu, {0, 0, 0, 1}, 0.f);
    expectNear(dpdv, {0, 0, 0, 1}, 0.f);
}

struct QuadCase
{
    const char* name;
    std::vector<float> uvs;
    float4 tangent;
};

TEST(TangentFrame, FlatQuadAndItsMirror)
{
    const QuadCase cases[] = {
        {"plain", {0, 0, 1, 0, 1, 1, 0, 1}, {1, 0, 0, 1}},
        {"mirrored u", {1, 0, 0, 0, 0, 1, 1, 1}, {-1, 0, 0, -1}},
        {"mirrored v", {0, 1, 1, 1, 1, 0, 0, 0}, {1, 0, 0, -1}},
    };
    for (const QuadCase& c : cases)
    {
        PolygonMesh m;
        TarnelTest::makeUnitQuad(m);
        TarnelTest::setUv2(m, c.uvs);
        m.finishLoading();
        m.compile();
        ASSERT_EQ(m.getNTangent(), m.getNNormal()) << c.name;
        ASSERT_EQ(m.getNTangent(), 1) << c.name;
        expectNear(toFloat4(m.getTangentPtr()[0]), c.tangent, 1e-3f);
    }
}

// Two triangles over the unit square, (0, 1, 2) and (0, 2, 3), one normal
// entry per vertex (all +z); the second triangle's uvs are given per case.
PolygonMesh& twoTriangles(PolygonMesh& m, bool secondHasUvs, bool secondMirrored)
{
    addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}});
    for (int i = 0; i < 4; ++i) addNormal(m, 0, 0, 1);
    // uv 0..3: the square; uv 4..7: the square mirrored in u.
    TarnelTest::setUv2(m, {0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1});
    Face a = makeFace({0, 1, 2}), b = makeFace({0, 2, 3});
    m.m_faces.pushBack(a);
    m.m_faces.pushBack(b);
    m.holdFaceUvs();
    for (int j = 0; j < 3; ++j)
    {
        m.m_faces[0].m_n[j] = m.m_faceUvs[0].m_t[j] = a.m_v[j];
        m.m_faces[1].m_n[j] = b.m_v[j];
        m.m_faceUvs[1].m_t[j] = secondHasUvs ? b.m_v[j] + (secondMirrored ? 4 : 0) : -1;
    }
    return m;
}

TEST(TangentFrame, MirroredNeighbourIsFlippedIntoItsGroup)
{
    PolygonMesh m;
    twoTriangles(m, true, true);
    m.compile();
    ASSERT_EQ(m.getNTangent(), 4);
    // Vertices 0 and 2 are shared: one group, the mirrored face flipped in.
    expectNear(toFloat4(m.m_tangents[0]), {1, 0, 0, 1}, 1e-3f);
    expectNear(toFloat4(m.m_tangents[2]), {1, 0, 0, 1}, 1e-3f);
    expectNear(toFloat4(m.m_tangents[1]), {1, 0, 0, 1}, 1e-3f);
    // Vertex 3 has only the mirrored face.
    expectNear(toFloat4(m.m_tangents[3]), {-1, 0, 0, -1}, 1e-3f);
}

TEST(TangentFrame, EqualNormalsInSeparateEntriesShareATangent)
{
    // The mirrored triangle gets normal entries 4..6 of its own: equal to the
    // first triangle's (within 1e-6) they join its groups at the shared
    // vertices 0 and 2, else they keep the mirrored tangent.
    struct Case
    {
        float normalY;
        bool joins;
    };
    for (const Case& c : {Case{0.f, true}, Case{0.01f, false}})
    {
        PolygonMesh m;
        twoTriangles(m, true, true);
        for (int i = 0; i < 3; ++i) addNormal(m, 0, c.normalY, 1);
        for (int j = 0; j < 3; ++j) m.m_faces[1].m_n[j] = 4 + j;
        m.compile();
        ASSERT_EQ(m.getNTangent(), 7);
        for (int k : {0, 2}) expectNear(toFloat4(m.m_tangents[k]), {1, 0, 0, 1}, 1e-3f);
        for (int k : {4, 5}) EXPECT_NEAR(float(m.m_tangents[k].x), c.joins ? 1.f : -1.f, 1e-2f) << c.normalY;
        EXPECT_NEAR(float(m.m_tangents[6].x), -1.f, 1e-2f);
    }
}

TEST(TangentFrame, FacesWithoutUsableUvsGroupOnlyWithTheirKind)
{
    // The second face has uv indices -1: uvs (0, 0, 0) on every corner, so an
    // arbitrary frame around its normal and handedness 0.
    PolygonMesh m;
    twoTriangles(m, false, false);
    m.compile();
    ASSERT_EQ(m.getNTangent(), 4);
    expectNear(toFloat4(m.m_tangents[0]), {1, 0, 0, 1}, 1e-3f);
    expectNear(toFloat4(m.m_tangents[2]), {1, 0, 0, 1}, 1e-3f);
    const float4 t3 = toFloat4(m.m_tangents[3]);
    EXPECT_NEAR(t3.z, 0.f, 1e-3f);
    EXPECT_NEAR(length3(t3), 1.f, 1e-3f);
    EXPECT_EQ(t3.w, 1.f);
}

TEST(TangentFrame, OnlyMeshesWithUvsGetTangentsAndOnlyOnce)
{
    PolygonMesh bare;
    TarnelTest::makeUnitQuad(bare);
    bare.finishLoading();
    bare.compile();
    EXPECT_EQ(bare.getNTangent(), 0);
    EXPECT_EQ(bare.getTangentPtr(), nullptr);

    PolygonMesh m;
    TarnelTest::makeUnitQuad(m);
    TarnelTest::setUv2(m, {0, 0, 1, 0, 1, 1, 0, 1});
    addNormal(m, 0, 0, 1); // an entry no corner uses
    m.finishLoading();
    m.compile();
    ASSERT_EQ(m.getNTangent(), 2);
    expectNear(toFloat4(m.m_tangents[0]), {0, 0, 0, 0}, 0.f);
    expectNear(toFloat4(m.m_tangents[1]), {1, 0, 0, 1}, 1e-3f);
    // Later uv changes and compiles do not recompute them.
    m.m_tangents[1] = make_half4(0, 1, 0, -1);
    TarnelTest::setUv2(m, {1, 0, 0, 0, 0, 1, 1, 1});
    m.compile();
    expectNear(toFloat4(m.m_tangents[1]), {0, 1, 0, -1}, 0.f);
}

TEST(TangentFrame, CornersWithoutNormalsContributeNothing)
{
    // Faces whose normal indices are -1 (finishLoading not run) have no
    // tangent entry to write.
    PolygonMesh m;
    TarnelTest::makeUnitQuad(m);
    TarnelTest::setUv2(m, {0, 0, 1, 0, 1, 1, 0, 1});
    addNormal(m, 0, 0, 1);
    m.calculateTangentsIfNeeded();
    ASSERT_EQ(m.getNTangent(), 1);
    expectNear(toFloat4(m.m_tangents[0]), {0, 0, 0, 0}, 0.f);
}
} // namespace
