/*
 * Checks how a polygon mesh is described to OpenSubdiv and how uniform refinement turns it into a
 * triangle mesh. Small quads, triangles and cubes go through subdivideUniform, and the results are
 * held against known counts or against a refiner that the test refines itself. Creases take two
 * steps: setupCrease writes the tables into the mesh, and createTopologyRefiner then reads them,
 * so the order matters. Input that cannot be described, or would grow too large, must come back as
 * null. The option mapping is tested apart, on meshes with no geometry.
 */
#include "BoxTestSupport.h"

#include "Shape/OsdUtils.h"

#include <gtest/gtest.h>
#include <opensubdiv/far/topologyRefiner.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>

using namespace Tarnel;
using namespace TarnelTest;
namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

namespace
{
// A unit cube: 8 corners, 6 outward quads (or 12 triangles).
void makeCube(PolygonMesh& m, bool triangles)
{
    addBoxVertices(m, 1.f);
    for (const auto& q : kBoxQuads)
    {
        // Both triangles keep the quad's winding and run along the diagonal q0 to q2 in opposite
        // directions, so they face the same way. The cube gains one diagonal per side.
        if (triangles)
        {
            m.m_faces.pushBack(makeFace({q[0], q[1], q[2]}));
            m.m_faces.pushBack(makeFace({q[2], q[3], q[0]}));
        }
        else
            m.m_faces.pushBack(makeFace({q[0], q[1], q[2], q[3]}));
    }
}

// Entry j belongs to corner j, matching the uv indices makeUnitQuad has already written into the
// face.
void addUnitQuadUvs(PolygonMesh& m) { setUv2(m, {0, 0, 1, 0, 1, 1, 0, 1}); }

// The caller owns the mesh that subdivideUniform returns, so it is wrapped at once. A refusal
// arrives as an empty pointer.
std::unique_ptr<PolygonMesh> subdivide(const PolygonMesh& m, int level)
{
    return std::unique_ptr<PolygonMesh>(OsdUtils::subdivideUniform(&m, level));
}
} // namespace

// One quad at level 1: 9 vertices and 8 triangles, each child quad split as
// (c0, c1, c2), (c2, c3, c0) in OpenSubdiv's own corner order; one limit
// normal per vertex (+z for this counter-clockwise quad); uvs carried.
TEST(OsdUtilsTest, QuadLevelOneGivesNineVerticesAndEightTriangles)
{
    PolygonMesh m;
    makeUnitQuad(m);
    addUnitQuadUvs(m);
    // Two materials go in so that the check below can tell that only the first is carried over.
    m.m_materials.pushBack(reinterpret_cast<const void*>(0x10));
    m.m_materials.pushBack(reinterpret_cast<const void*>(0x20));
    m.m_translation = {1, 2, 3, 0};
    m.m_objectGroupId = 7;
    auto out = subdivide(m, 1);
    ASSERT_TRUE(out);
    // Nine vertices are 4 corners, 4 edge points and 1 face point; the 4 child quads give 2
    // triangles each.
    EXPECT_EQ(out->getNVtx(), 9);
    ASSERT_EQ(out->getNElements(), 8);
    EXPECT_EQ(out->m_translation.y, 2.f);
    EXPECT_EQ(out->m_objectGroupId, 7u);
    ASSERT_EQ(out->m_materials.getSize(), 1u);
    EXPECT_EQ(out->m_materials[0], reinterpret_cast<const void*>(0x10));
    ASSERT_EQ(out->m_n.getSize(), 9u);
    EXPECT_EQ(out->m_uv.getSize(), 9u);

    std::unique_ptr<Far::TopologyRefiner> ref(
        OsdUtils::createTopologyRefiner(&m, OsdUtils::SCHEME_CATMARK));
    ASSERT_TRUE(ref);
    // This refiner is the reference. Its level 1 numbering is compared without any offset, so the
    // output must hold the last level alone: 9 vertices, not 4 + 9 with the base kept.
    ref->RefineUniform(Far::TopologyRefiner::UniformOptions(1));
    const Far::TopologyLevel& l1 = ref->GetLevel(1);
    ASSERT_EQ(l1.GetNumFaces(), 4);
    for (int q = 0; q < 4; ++q)
    {
        const auto c = l1.GetFaceVertices(q);
        const auto t = l1.GetFaceFVarValues(q, 0);
        // Child quad q becomes triangles 2q and 2q + 1.
        const Face& a = out->m_faces[2 * q];
        const Face& b = out->m_faces[2 * q + 1];
        const int wantA[3] = {c[0], c[1], c[2]}, wantB[3] = {c[2], c[3], c[0]};
        const int uvA[3] = {t[0], t[1], t[2]}, uvB[3] = {t[2], t[3], t[0]};
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_EQ(a.m_v[j], wantA[j]);
            EXPECT_EQ(b.m_v[j], wantB[j]);
            // There is one normal per vertex, so normal and vertex indices coincide.
            EXPECT_EQ(a.m_n[j], a.m_v[j]);
            EXPECT_EQ(out->getFaceUvs(2 * q).m_t[j], uvA[j]);
            EXPECT_EQ(out->getFaceUvs(2 * q + 1).m_t[j], uvB[j]);
        }
        EXPECT_EQ(a.m_type, FACE_TRIANGLE);
        EXPECT_EQ(out->getFaceLight(2 * q), -1);
        // The unused fourth corner of an output triangle is 0, unlike makeFace, which repeats the
        // third.
        EXPECT_EQ(a.m_v[3], 0);
    }
    for (int v = 0; v < 9; ++v)
    {
        const float4 n = toFloat4(out->m_n[v]);
        EXPECT_NEAR(n.z, 1.f, 1e-3f) << v;
        EXPECT_EQ(out->m_vtx[v].w, 0.f);
    }
    // The refined face point of the quad is its centre; its uv (0.5, 0.5).
    bool centre = false;
    // The vertex is searched for, so no numbering is assumed. The exact comparison holds because
    // the mean of the corners, (0 + 1 + 1 + 0) / 4, is exactly 0.5 in a float.
    for (int v = 0; v < 9; ++v)
        centre |= out->m_vtx[v].x == 0.5f && out->m_vtx[v].y == 0.5f;
    EXPECT_TRUE(centre);
}

// Only triangles: Loop, one triangle into four. Without uvs every uv index
// is 0 and no uvs are stored.
TEST(OsdUtilsTest, TrianglesUseLoopAndMissingUvsGiveIndexZero)
{
    PolygonMesh m;
    addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
    m.m_faces.pushBack(makeFace({0, 1, 2}));
    auto out = subdivide(m, 1);
    ASSERT_TRUE(out);
    // Four triangles prove that Loop was used: Catmull-Clark would cut the triangle into 3 quads,
    // giving 6. The 6 vertices are 3 corners and 3 edge points.
    EXPECT_EQ(out->getNElements(), 4);
    EXPECT_EQ(out->getNVtx(), 6);
    EXPECT_EQ(out->getNUv(0), 0);
    for (int f = 0; f < out->getNElements(); ++f)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(out->getFaceUvs(f).m_t[j], 0);

    auto two = subdivide(m, 2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->getNElements(), 16);
}

// Levels below 1 act as 1; a level past 15, or one whose output would be
// unreasonably large, is refused rather than overrunning or exhausting
// memory. Hole faces produce no triangles.
TEST(OsdUtilsTest, LevelsOutsideTheRangeAreSafe)
{
    PolygonMesh m;
    makeUnitQuad(m);
    for (int level : {0, -3})
    {
        auto out = subdivide(m, level);
        ASSERT_TRUE(out) << level;
        EXPECT_EQ(out->getNElements(), 8) << level;
    }
    // Level 15 is within the range but refused for its size: one quad would have 4^15 =
    // 1,073,741,824 children, each split into two triangles.
    for (int level : {15, 16, 1000})
        EXPECT_FALSE(subdivide(m, level)) << level;
    EXPECT_EQ(OsdUtils::uniformFaceCount(m, 16), OsdUtils::uniformFaceCount(m, 15) * 4);
    // 4^1000 does not fit in 64 bits, so the count stops at the maximum. A wrapped count could
    // look small and pass a size limit.
    EXPECT_EQ(OsdUtils::uniformFaceCount(m, 1000), UINT64_MAX);

    PolygonMesh cube;
    makeCube(cube, false);
    cube.m_holeIndices.pushBack(2);
    auto out = subdivide(cube, 1);
    ASSERT_TRUE(out);
    // Five of the six faces remain, each giving 4 child quads of 2 triangles: 40.
    EXPECT_EQ(out->getNElements(), 5 * 4 * 2);
}

// A face naming a vertex that does not exist cannot be described: no
// refiner and no subdivided mesh. A uv index of -1 reads entry 0.
TEST(OsdUtilsTest, BadIndicesAreRefusedOrReadAsNoData)
{
    PolygonMesh m;
    makeUnitQuad(m);
    addUnitQuadUvs(m);
    m.m_faceUvs[0].m_t[3] = -1;
    auto out = subdivide(m, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getNElements(), 8);

    // Tags naming what does not exist, then a face naming a missing vertex.
    const std::function<void(PolygonMesh&)> breakers[] = {
        [](PolygonMesh& b) { b.m_creaseVertexIndexPairs.pushBack({0, 9}), b.m_creaseWeights.pushBack(1.f); },
        [](PolygonMesh& b) { b.m_creaseWeights.pushBack(1.f); },
        [](PolygonMesh& b) { b.m_cornerIndices.pushBack(-1), b.m_cornerWeights.pushBack(1.f); },
        [](PolygonMesh& b) { b.m_holeIndices.pushBack(1); },
        [](PolygonMesh& b) { b.m_faces[0].m_v[2] = 4; },
    };
    // The quad has vertices 0 to 3 and only face 0, so vertices 9, -1 and 4 and hole face 1 do not
    // exist; the second breaker adds a weight without an edge. Each starts from a fresh quad, so
    // the refusal comes from that one change.
    for (const auto& breakMesh : breakers)
    {
        PolygonMesh b;
        makeUnitQuad(b);
        breakMesh(b);
        EXPECT_EQ(OsdUtils::createTopologyRefiner(&b, OsdUtils::SCHEME_CATMARK), nullptr);
        EXPECT_FALSE(subdivide(b, 1));
    }
}

// Every distinct edge once, ascending, with the mesh weight: 12 on a quad
// cube, 18 on a triangle cube (diagonals included); weight 0 clears.
TEST(OsdUtilsTest, SetupCreaseTagsEveryEdgeOnce)
{
    // Each edge is shared by two faces: the 24 sides of 6 quads make 12 edges, and the 36 sides of
    // 12 triangles make 18.
    for (auto [triangles, want] : {std::pair{false, 12}, std::pair{true, 18}})
    {
        PolygonMesh m;
        makeCube(m, triangles);
        m.setCreaseWeight(2.f);
        OsdUtils::setupCrease(&m);
        ASSERT_EQ(m.getNCreaseTags(), want);
        ASSERT_EQ(m.m_creaseVertexIndexPairs.getSize(), uint64_t(want));
        std::set<std::pair<int, int>> seen;
        for (int i = 0; i < want; ++i)
        {
            const int2 p = m.getCreaseVertexIndexPairs()[i];
            // The smaller index comes first, so an edge met from both of its faces gives the same
            // pair.
            EXPECT_LT(p.x, p.y);
            EXPECT_EQ(m.getCreaseWeights()[i], 2.f);
            if (i > 0)
            {
                const int2 q = m.getCreaseVertexIndexPairs()[i - 1];
                EXPECT_TRUE(q.x < p.x || (q.x == p.x && q.y < p.y));
            }
            seen.insert({p.x, p.y});
        }
        EXPECT_EQ(seen.size(), size_t(want));
        // The crease tables reach OpenSubdiv as sharp edges.
        std::unique_ptr<Far::TopologyRefiner> ref(
            OsdUtils::createTopologyRefiner(&m, OsdUtils::SCHEME_CATMARK));
        ASSERT_TRUE(ref);
        // Every edge carries the weight, so edge 0 will do and OpenSubdiv's edge order need not be
        // known.
        EXPECT_EQ(ref->GetLevel(0).GetEdgeSharpness(0), 2.f);

        m.setCreaseWeight(0.f);
        // The second call must replace the tables of the first, not add to them.
        OsdUtils::setupCrease(&m);
        EXPECT_EQ(m.getNCreaseTags(), 0);
        EXPECT_EQ(m.m_creaseVertexIndexPairs.getSize(), 0u);
    }
}

// The mesh rules select OpenSubdiv's scheme options.
TEST(OsdUtilsTest, RulesMapToSchemeOptions)
{
    using O = Sdc::Options;
    struct Case
    {
        unsigned boundary;
        const char* crease;
        unsigned fvar;
        const char* triangle;
        // The scheme matters to the triangle rule: "smooth" takes effect under SCHEME_CATMARK
        // only.
        OsdUtils::SubdivisionScheme scheme;
        O::VtxBoundaryInterpolation wantBoundary;
        O::CreasingMethod wantCrease;
        O::FVarLinearInterpolation wantFVar;
        O::TriangleSubdivision wantTriangle;
    };
    // Boundary 1 and 2 have options of their own, and other values give none. The crease name is
    // matched by case, so "Chaikin" stays uniform. Face-varying rules 0 to 4 map one to one, while
    // 5 and 7 both give FVAR_LINEAR_ALL. An unknown triangle rule falls back to TRI_SUB_CATMARK.
    const Case cases[] = {
        {0, "normal", 0, "catmark", OsdUtils::SCHEME_CATMARK, O::VTX_BOUNDARY_NONE,
         O::CREASE_UNIFORM, O::FVAR_LINEAR_NONE, O::TRI_SUB_CATMARK},
        {1, "chaikin", 1, "smooth", OsdUtils::SCHEME_CATMARK, O::VTX_BOUNDARY_EDGE_AND_CORNER,
         O::CREASE_CHAIKIN, O::FVAR_LINEAR_CORNERS_ONLY, O::TRI_SUB_SMOOTH},
        {2, "Chaikin", 2, "smooth", OsdUtils::SCHEME_LOOP, O::VTX_BOUNDARY_EDGE_ONLY,
         O::CREASE_UNIFORM, O::FVAR_LINEAR_CORNERS_PLUS1, O::TRI_SUB_CATMARK},
        {3, "uniform", 3, "catmark", OsdUtils::SCHEME_CATMARK, O::VTX_BOUNDARY_NONE,
         O::CREASE_UNIFORM, O::FVAR_LINEAR_CORNERS_PLUS2, O::TRI_SUB_CATMARK},
        {9, "", 4, "other", OsdUtils::SCHEME_CATMARK, O::VTX_BOUNDARY_NONE, O::CREASE_UNIFORM,
         O::FVAR_LINEAR_BOUNDARIES, O::TRI_SUB_CATMARK},
        {2, "chaikin", 5, "smooth", OsdUtils::SCHEME_BILINEAR, O::VTX_BOUNDARY_EDGE_ONLY,
         O::CREASE_CHAIKIN, O::FVAR_LINEAR_ALL, O::TRI_SUB_CATMARK},
        {2, "normal", 7, "catmark", OsdUtils::SCHEME_CATMARK, O::VTX_BOUNDARY_EDGE_ONLY,
         O::CREASE_UNIFORM, O::FVAR_LINEAR_ALL, O::TRI_SUB_CATMARK},
    };
    for (const Case& c : cases)
    {
        // The mesh has no vertices or faces: the options follow from its rule fields and the
        // scheme alone.
        PolygonMesh m;
        m.m_boundaryInterpolation = c.boundary;
        m.m_creaseMethod = c.crease;
        m.m_fvarLinearInterpolationRule = c.fvar;
        m.m_triangleSubdivisionRule = c.triangle;
        const O o = OsdUtils::schemeOptions(m, c.scheme);
        SCOPED_TRACE(testing::Message() << c.boundary << " " << c.crease << " " << c.fvar);
        EXPECT_EQ(o.GetVtxBoundaryInterpolation(), c.wantBoundary);
        EXPECT_EQ(o.GetCreasingMethod(), c.wantCrease);
        EXPECT_EQ(o.GetFVarLinearInterpolation(), c.wantFVar);
        EXPECT_EQ(o.GetTriangleSubdivision(), c.wantTriangle);
    }
}
