/*
 * Drives OpenSubdiv through the adapter on a single quad: a topology is built, turned into a
 * refiner, refined one level, then read back as positions, uvs, limit normals and triangles.
 * Topologies with indices outside the mesh must give a null refiner. The level 1 data exists only
 * after the uniform refinement has run on the refiner, so the order of calls in that test matters.
 * Edge extraction and face counting are checked separately on plain numbers.
 */
#include "Math/OsdAdapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using namespace Tarnel;
using OpenSubdiv::Far::TopologyRefiner;

// One unit quad in the z = 0 plane with a uv per corner.
Osd::Topology unitQuad()
{
    Osd::Topology t;
    t.numVertices = 4;
    t.cornerCounts = {4};
    t.vertexIndices = {0, 1, 2, 3};
    t.numUvs = 4;
    t.uvIndices = {0, 1, 2, 3};
    return t;
}

// Takes ownership of the raw pointer from createRefiner; a refused topology gives an empty
// unique_ptr.
std::unique_ptr<TopologyRefiner> refinerOf(const Osd::Topology& t)
{
    OpenSubdiv::Sdc::Options options;
    // Keeps boundary edges and corners sharp, so the quad's outline stays a unit square. The
    // refinement test relies on this.
    options.SetVtxBoundaryInterpolation(OpenSubdiv::Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    return std::unique_ptr<TopologyRefiner>(Osd::createRefiner(t, OpenSubdiv::Sdc::SCHEME_CATMARK, options));
}

TEST(OsdAdapter, RefusesIndicesOutsideTheMesh)
{
    // The quad has vertices 0 to 3, so 4 is the first index past the end. Likewise its only face
    // is 0, which makes hole face 1 invalid.
    const int badPair[2] = {0, 4};
    const int goodPair[2] = {0, 1};
    const float weight = 1.f;
    const int badVertex = -1;
    const int badFace = 1;
    const std::pair<const char*, std::function<void(Osd::Topology&)>> cases[] = {
        {"corner vertex past the end", [](Osd::Topology& t) { t.vertexIndices[2] = 4; }},
        {"negative corner vertex", [](Osd::Topology& t) { t.vertexIndices[0] = -1; }},
        {"crease vertex past the end",
         [&](Osd::Topology& t) {
             t.numCreases = 1;
             // The topology stores only pointers to the tag arrays, so these must live until the
             // refiner has been created; here they are locals of the test.
             t.creaseVertexPairs = badPair;
             t.creaseWeights = &weight;
         }},
        {"corner tag on a missing vertex",
         [&](Osd::Topology& t) {
             t.numCorners = 1;
             t.cornerVertices = &badVertex;
             t.cornerWeights = &weight;
         }},
        {"hole on a missing face",
         [&](Osd::Topology& t) {
             t.numHoles = 1;
             t.holeFaces = &badFace;
         }},
    };
    for (const auto& [what, spoil] : cases)
    {
        // A fresh quad for each case keeps one case's bad index from causing the refusal in the
        // next.
        Osd::Topology t = unitQuad();
        spoil(t);
        EXPECT_EQ(refinerOf(t), nullptr) << what;
    }
    // The same tags naming what exists are passed on.
    Osd::Topology t = unitQuad();
    t.numCreases = 1;
    t.creaseVertexPairs = goodPair;
    t.creaseWeights = &weight;
    const auto refiner = refinerOf(t);
    ASSERT_NE(refiner, nullptr);
    EXPECT_EQ(refiner->GetLevel(0).GetNumEdges(), 4);
}

TEST(OsdAdapter, UniformRefinementOfAQuad)
{
    const auto refiner = refinerOf(unitQuad());
    ASSERT_NE(refiner, nullptr);
    std::vector<OsdVertex> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<OsdVertex> uvs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Adds level 1 to the refiner itself and takes over both input vectors, which must not be read
    // afterwards.
    const Osd::UniformLevels levels = Osd::refineUniform(*refiner, 1, std::move(positions), std::move(uvs));

    // Level 1: four quads around the face point, which sits at the centre.
    const auto& last = refiner->GetLevel(1);
    // Four corners, four edge points and one face point make 9. The uvs have the same count
    // because they form a single patch.
    ASSERT_EQ(last.GetNumVertices(), 9);
    ASSERT_EQ(last.GetNumFVarValues(0), 9);
    // The buffer keeps both levels, 4 base vertices and 9 refined ones, while lastPositions() is
    // indexed from 0 within level 1.
    EXPECT_EQ(levels.positions.size(), 13u);
    bool centre = false;
    for (int i = 0; i < 9; ++i)
    {
        const OsdVertex& p = levels.lastPositions()[i];
        const OsdVertex& uv = levels.lastUvs()[i];
        EXPECT_FLOAT_EQ(p.z, 0.f);
        // Boundary rules keep the corners; the uv follows the position here.
        EXPECT_NEAR(uv.x, p.x, 1e-6f);
        EXPECT_NEAR(uv.y, p.y, 1e-6f);
        // The flag is gathered over all vertices so that the test does not depend on which index
        // the face point gets.
        centre |= std::fabs(p.x - 0.5f) < 1e-6f && std::fabs(p.y - 0.5f) < 1e-6f;
    }
    EXPECT_TRUE(centre);

    int normals = 0;
    // The callback must run once for each of the 9 vertices. Only the magnitude of z is checked,
    // so either facing passes.
    Osd::limitNormals(*refiner, levels, [&](int i, const float4& n) {
        ++normals;
        EXPECT_NEAR(std::fabs(n.z), 1.f, 1e-5f) << "vertex " << i;
        EXPECT_NEAR(n.x, 0.f, 1e-5f);
        EXPECT_NEAR(n.y, 0.f, 1e-5f);
    });
    EXPECT_EQ(normals, 9);

    std::vector<int> corners;
    Osd::forEachTriangle(last, true, [&](const int (&v)[3], const int (&t)[3]) {
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_TRUE(v[k] >= 0 && v[k] < 9);
            EXPECT_TRUE(t[k] >= 0 && t[k] < 9);
            corners.push_back(v[k]);
        }
    });
    // Four quads give two triangles each. This must be an ASSERT because the code below reads the
    // first six corners.
    ASSERT_EQ(corners.size(), 8u * 3u);
    // A quad's two triangles share its corners 0 and 2.
    const auto q = last.GetFaceVertices(0);
    // Also fixes the order: the first two triangles come from face 0 and keep its winding.
    EXPECT_EQ(std::vector<int>(corners.begin(), corners.begin() + 6),
              (std::vector<int>{q[0], q[1], q[2], q[2], q[3], q[0]}));
}

TEST(OsdAdapter, DistinctEdgesAscending)
{
    // Two triangles sharing the edge 1-2, written in both directions.
    const auto edges = Osd::distinctEdges({3, 3}, {0, 1, 2, 2, 1, 3});
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};
    EXPECT_EQ(edges, expected);
}

TEST(OsdAdapter, UniformFaceCounts)
{
    struct Case
    {
        uint64_t faces, corners;
        bool anyQuad;
        int level;
        uint64_t expected;
    };
    // The first refinement yields one quad per corner, or four triangles per triangle when there
    // are no quads; each later level multiplies by 4. Level 3 from 17 corners gives 17 * 4 * 4 =
    // 272. In the last case 2^42 * 4^14 = 2^70 does not fit in 64 bits, so the count saturates at
    // UINT64_MAX.
    const Case cases[] = {
        {5, 17, true, 0, 5},          // the base faces
        {5, 17, true, 1, 17},         // a quad per corner
        {5, 15, false, 1, 20},        // Loop: four per triangle
        {5, 17, true, 3, 17 * 16},    // four per face and level after
        {5, 15, false, 15, 20ull << 28},
        {uint64_t(1) << 40, uint64_t(1) << 42, true, 15, UINT64_MAX}, // overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(Osd::uniformFaceCount(c.faces, c.corners, c.anyQuad, c.level), c.expected)
            << c.faces << " faces at level " << c.level;
}
} // namespace
