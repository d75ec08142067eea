// Uniform subdivision of polygon meshes: scheme choice, creases, boundary
// rules, texture coordinates, limit normals and the level cap.
#include "Core/OsdUtils.h"

#include "Common/LogWriter.h"
#include "Core/PolygonMesh.h"
#include "NextTestSupport.h"

#include <gtest/gtest.h>

#include <opensubdiv/far/topologyRefiner.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace TarnelNext;

namespace osdtest
{
// Builds small meshes by hand, refines them through OsdUtils and checks face and vertex counts,
// positions, index tables and edge sharpness. Inputs come from makeMesh, directly or through
// unitQuad and unitCube, and a MeshPtr owns inputs and results alike. Settings such as the
// boundary rule and the crease weight live on the input mesh, so a test sets them before it asks
// for a result. A crease weight takes one more step: setupCrease must run after setCreaseWeight
// and before the refiner is made.
struct MeshRelease
{
    // The mesh is reference counted, so giving it up means dropping one reference, not calling
    // delete.
    void operator()(PolygonMesh* m) const
    {
        if (m) m->removeReference();
    }
};
using MeshPtr = std::unique_ptr<PolygonMesh, MeshRelease>;

// A mesh of the given positions (x, y, z each) and faces (3 or 4 corners).
MeshPtr makeMesh(const std::vector<float>& positions, const std::vector<std::vector<int32_t>>& faces)
{
    MeshPtr mesh(new PolygonMesh(1));
    auto& v = mesh->vertices();
    // The size counts floats, not vertices: a quad needs 12. EXPECT is used because ASSERT returns
    // without a value, which a function returning a mesh cannot do.
    EXPECT_TRUE(v.setSize(positions.size(), false));
    for (size_t i = 0; i < positions.size(); ++i)
        v[i] = positions[i];
    std::vector<int32_t> indices, corners;
    for (const auto& f : faces)
    {
        // Faces are packed one after another with their corner counts beside them: {0, 1, 2, 3}
        // and {1, 4, 2} become indices 0 1 2 3 1 4 2 and corners 4 3.
        corners.push_back(int32_t(f.size()));
        indices.insert(indices.end(), f.begin(), f.end());
    }
    mesh->setIndices(PolygonMesh::INDEX_VTX, indices.data(), corners.data(), int32_t(faces.size()), 4);
    return mesh;
}

// Counterclockwise seen from +z. All four edges are boundary edges, which makes this mesh the one
// to test boundary rules with.
MeshPtr unitQuad() { return makeMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {{0, 1, 2, 3}}); }

// Six outward-wound quads on eight corners. Every edge is shared by two faces, so no boundary rule
// affects the outcome.
MeshPtr unitCube()
{
    return makeMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1},
                    {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
}

// Linear scan with a strict tolerance on each axis. When a test expects a vertex to be absent, a
// larger eps makes the check harder to pass.
bool hasVertex(const PolygonMesh& m, float x, float y, float z, float eps = 1e-6f)
{
    for (int i = 0; i < m.getNVtx(); ++i)
    {
        const Tarnel::float3 p = m.getVtx(i);
        if (std::fabs(p.x - x) < eps && std::fabs(p.y - y) < eps && std::fabs(p.z - z) < eps) return true;
    }
    return false;
}

// A failing ASSERT leaves this helper, not the test that called it, so the caller goes on with its
// remaining checks.
void expectOnlyTriangles(const PolygonMesh& m)
{
    for (int f = 0; f < m.getNElements(); ++f)
        ASSERT_EQ(m.getElemType(f), PolygonMesh::kTriangle) << "face " << f;
}
} // namespace osdtest

using namespace osdtest;

TEST(OsdUtilsTest, QuadAtLevelOneGivesEightTrianglesOnNineVertices)
{
    MeshPtr quad = unitQuad();
    // Two translations and a scale go onto the input to prove further down that the result carries
    // them over, index 1 included.
    quad->setTranslation(float4{1, 2, 3, 0}, 0);
    quad->setTranslation(float4{4, 5, 6, 0}, 1);
    quad->setScale(float4{2, 2, 2, 0}, 0);
    MeshPtr r(OsdUtils::subdivideUniform(quad.get(), 1));
    ASSERT_TRUE(r);
    // One quad becomes four and each is cut in two: 8 triangles. The vertices are 4 corners, 4
    // edge points and 1 face point.
    EXPECT_EQ(r->getNElements(), 8);
    EXPECT_EQ(r->getNVtx(), 9);
    EXPECT_EQ(r->getNNormal(), 9);
    expectOnlyTriangles(*r);
    // The face point is the average of the four corners.
    EXPECT_TRUE(hasVertex(*r, 0.5f, 0.5f, 0.f));
    // The face's normal side: limit normals are unit +z for this winding.
    for (int i = 0; i < r->getNNormal(); ++i)
    {
        const Tarnel::float3 n = r->getNormal(i);
        EXPECT_NEAR(n.x, 0.f, 1e-3f);
        EXPECT_NEAR(n.y, 0.f, 1e-3f);
        EXPECT_NEAR(std::fabs(n.z), 1.f, 1e-3f);
    }
    // Normals are per vertex: the normal indices equal the vertex indices.
    for (int f = 0; f < r->getNElements(); ++f)
    {
        const int4 v = r->getIndices(PolygonMesh::INDEX_VTX, f);
        const int4 n = r->getIndices(PolygonMesh::INDEX_NORMAL, f);
        EXPECT_TRUE(v.x == n.x && v.y == n.y && v.z == n.z);
    }
    EXPECT_EQ(r->getTranslation(0), (float4{1, 2, 3, 0}));
    EXPECT_EQ(r->getTranslation(1), (float4{4, 5, 6, 0}));
    EXPECT_EQ(r->getScale(0), (float4{2, 2, 2, 0}));
    // The level passed to subdivideUniform is not stored in the result: refining by 1 still
    // reports 0.
    EXPECT_EQ(r->getSubdLevel(), 0);
    // No texture coordinates in, none out.
    EXPECT_EQ(r->getNUv(0), 0);
    EXPECT_TRUE(r->getRawIndexBuffer(PolygonMesh::INDEX_UV).isEmpty());
}

TEST(OsdUtilsTest, SchemeFollowsTheFaces)
{
    struct Case
    {
        const char* name;
        MeshPtr mesh;
        int faces, vertices;
    };
    // Two triangles sharing an edge have 4 corners and 5 edges, hence 9 vertices and 2 * 4 faces.
    // In the mixed mesh 7 quads are cut into 14 triangles, on 5 + 6 + 2 = 13 vertices.
    Case cases[] = {
        // Loop: a triangle splits in four (6 vertices); Catmull-Clark would
        // make three quads on seven.
        {"triangle", makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}), 4, 6},
        {"two triangles", makeMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {{0, 1, 2}, {0, 2, 3}}), 8, 9},
        // One quad makes the whole mesh Catmull-Clark: 4 + 3 quads on 5
        // corners, 6 edge points and 2 face points.
        {"quad and triangle", makeMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0}, {{0, 1, 2, 3}, {1, 4, 2}}),
         14, 13},
    };
    // By reference, since a Case holds a MeshPtr and cannot be copied.
    for (Case& c : cases)
    {
        std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> refiner(OsdUtils::createTopologyRefiner(c.mesh.get()));
        ASSERT_TRUE(refiner) << c.name;
        // The expected scheme is read from the case's name, so a new case with a quad in it must
        // have "quad" in its name.
        const bool triangles = std::string(c.name).find("quad") == std::string::npos;
        EXPECT_EQ(refiner->GetSchemeType(),
                  triangles ? OpenSubdiv::Sdc::SCHEME_LOOP : OpenSubdiv::Sdc::SCHEME_CATMARK)
            << c.name;
        MeshPtr r(OsdUtils::subdivideUniform(c.mesh.get(), 1));
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->getNElements(), c.faces) << c.name;
        EXPECT_EQ(r->getNVtx(), c.vertices) << c.name;
        expectOnlyTriangles(*r);
    }
}

TEST(OsdUtilsTest, BoundaryInterpolationRule)
{
    // Edge and corner (mesh value 1) keeps the corners where they are; edge
    // only (2, the default) rounds them; none (0) leaves boundary faces out.
    MeshPtr quad = unitQuad();
    quad->setBoundaryInterpolation(1);
    MeshPtr sharp(OsdUtils::subdivideUniform(quad.get(), 1));
    ASSERT_TRUE(sharp);
    EXPECT_TRUE(hasVertex(*sharp, 0.f, 0.f, 0.f));
    quad->setBoundaryInterpolation(2);
    MeshPtr smooth(OsdUtils::subdivideUniform(quad.get(), 1));
    ASSERT_TRUE(smooth);
    // With its corner no longer pinned, the boundary is smoothed like a curve and both neighbours
    // pull the corner inward.
    EXPECT_FALSE(hasVertex(*smooth, 0.f, 0.f, 0.f));
    EXPECT_EQ(smooth->getNElements(), 8);
    quad->setBoundaryInterpolation(0);
    MeshPtr none(OsdUtils::subdivideUniform(quad.get(), 1));
    ASSERT_TRUE(none);
    // The quad's one face is a boundary face, so nothing is left. The result is still a mesh, with
    // zero faces, and not null.
    EXPECT_EQ(none->getNElements(), 0);
}

TEST(OsdUtilsTest, CreasesCoverEveryEdgeOnce)
{
    MeshPtr cube = unitCube();
    // No weight has been set yet, so this call must leave both crease arrays empty and the
    // refiner's edges smooth.
    OsdUtils::setupCrease(cube.get());
    std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> plain(OsdUtils::createTopologyRefiner(cube.get()));
    ASSERT_TRUE(plain);
    // Six faces with four edges each, every edge shared by two: 6 * 4 / 2 = 12.
    EXPECT_EQ(plain->GetLevel(0).GetNumEdges(), 12);
    for (int e = 0; e < 12; ++e)
        EXPECT_EQ(plain->GetLevel(0).GetEdgeSharpness(e), 0.f);

    EXPECT_TRUE(cube->getCreaseEdges().isEmpty());
    EXPECT_TRUE(cube->getCreaseWeights().isEmpty());

    cube->setCreaseWeight(2.f);
    OsdUtils::setupCrease(cube.get());
    const auto& edges = cube->getCreaseEdges();
    ASSERT_EQ(edges.getSize(), 12u);
    ASSERT_EQ(cube->getCreaseWeights().getSize(), 12u);
    for (uint64_t i = 0; i < 12; ++i)
    {
        // Each edge is stored with its smaller vertex first, so the two faces that share it
        // produce the same pair.
        EXPECT_LT(edges[i].x, edges[i].y);
        if (i)
        {
            // Strictly ascending by first vertex, then by second: (0, 1), (0, 3), (0, 4), (1, 2)
            // and so on. Strict order rules out duplicates, and with 12 entries each cube edge is
            // there once.
            EXPECT_TRUE(edges[i - 1].x < edges[i].x || (edges[i - 1].x == edges[i].x && edges[i - 1].y < edges[i].y));
        }
        EXPECT_EQ(cube->getCreaseWeights()[i], 2.f);
    }
    // Creases enter a refiner when it is created, so the weighted cube needs a new one.
    std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> creased(OsdUtils::createTopologyRefiner(cube.get()));
    ASSERT_TRUE(creased);
    for (int e = 0; e < 12; ++e)
        EXPECT_EQ(creased->GetLevel(0).GetEdgeSharpness(e), 2.f) << "edge " << e;
    // Sharp edges pull the refined cube toward its corners.
    MeshPtr sharp(OsdUtils::subdivideUniform(cube.get(), 1));
    // The sharp result has to exist before this reset because the same cube serves both cases. A
    // weight of 0 must also empty the arrays filled earlier.
    cube->setCreaseWeight(0.f);
    OsdUtils::setupCrease(cube.get());
    EXPECT_TRUE(cube->getCreaseEdges().isEmpty());
    EXPECT_TRUE(cube->getCreaseWeights().isEmpty());
    MeshPtr round(OsdUtils::subdivideUniform(cube.get(), 1));
    ASSERT_TRUE(sharp && round);
    // 6 quads split into 24, then into 48 triangles.
    EXPECT_EQ(sharp->getNElements(), 48);
    EXPECT_TRUE(hasVertex(*sharp, 0.f, 0.f, 0.f));
    // The wide tolerance asks for a corner that has clearly moved, not one that is off by
    // rounding.
    EXPECT_FALSE(hasVertex(*round, 0.f, 0.f, 0.f, 1e-2f));
}

TEST(OsdUtilsTest, TextureCoordinatesAreRefinedAsFaceVaryingData)
{
    MeshPtr quad = unitQuad();
    quad->setNUvs(4);
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t i = 0; i < 4; ++i)
        quad->setUv(uv[i][0], uv[i][1], 0.f, i, 0);
    // Texture coordinates have their own index table; here it repeats the vertex pattern of the
    // face.
    const int32_t uvIndices[4] = {0, 1, 2, 3}, corners[1] = {4};
    quad->setIndices(PolygonMesh::INDEX_UV, uvIndices, corners, 1, 4);
    MeshPtr r(OsdUtils::subdivideUniform(quad.get(), 2));
    ASSERT_TRUE(r);
    // Two levels turn 1 quad into 16, so 32 triangles, on a grid of 5 * 5 = 25 points.
    EXPECT_EQ(r->getNElements(), 32);
    EXPECT_EQ(r->getNUv(0), 25);
    EXPECT_FALSE(r->getRawIndexBuffer(PolygonMesh::INDEX_UV).isEmpty());
    // Linear face-varying rules keep the uvs on the quarter grid; corners
    // follow the vertex pattern, so each uv lies on the same side of the
    // middle as its (smoothed, symmetric) position and each triangle keeps
    // its orientation.
    std::set<std::pair<float, float>> distinct;
    // Gives -1, 0 or 1 for below, on or above the middle. The band of 1e-4 keeps a smoothed
    // position that rounding moved slightly off 0.5 on the middle line.
    auto side = [](float a) { return a < 0.5f - 1e-4f ? -1 : a > 0.5f + 1e-4f ? 1 : 0; };
    for (int f = 0; f < r->getNElements(); ++f)
    {
        const int4 v = r->getIndices(PolygonMesh::INDEX_VTX, f);
        const int4 t = r->getIndices(PolygonMesh::INDEX_UV, f);
        const int vs[3] = {v.x, v.y, v.z}, ts[3] = {t.x, t.y, t.z};
        Tarnel::float3 p[3], q[3];
        for (int k = 0; k < 3; ++k)
        {
            p[k] = r->getVtx(vs[k]);
            q[k] = r->getUv(ts[k]);
            // Exact comparison works because quarters have exact float values: 0.75 * 4 is 3, with
            // remainder 0.
            EXPECT_EQ(std::fmod(q[k].x * 4.f, 1.f), 0.f);
            EXPECT_EQ(std::fmod(q[k].y * 4.f, 1.f), 0.f);
            EXPECT_EQ(side(p[k].x), side(q[k].x)) << "face " << f;
            EXPECT_EQ(side(p[k].y), side(q[k].y)) << "face " << f;
            distinct.insert({q[k].x, q[k].y});
        }
        // Twice the signed area of the triangle, in position space and then in uv space. Their
        // product is positive only when both have the same orientation and neither is degenerate.
        const float areaP = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        const float areaQ = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[2].x - q[0].x) * (q[1].y - q[0].y);
        EXPECT_GT(areaP * areaQ, 0.f) << "face " << f;
    }
    // The faces together use every point of the uv grid, not just store it.
    EXPECT_EQ(distinct.size(), 25u);
}

TEST(OsdUtilsTest, LevelsAboveTheCapAreClampedAndLogged)
{
    nexttest::TempDir dir;
    LogWriter& log = LogWriter::getInstance();
    // The log writer is shared by the whole process, so it is reset before use and again once the
    // text has been read.
    log.reset();
    ASSERT_TRUE(log.setLogPath(dir.path().c_str()));
    log.addFilter(Tarnel::LOG_ERROR);
    MeshPtr tri = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
    // Level 15 would make 4^15 faces: beyond what is built.
    EXPECT_EQ(OsdUtils::subdivideUniform(tri.get(), 40), nullptr);
    // Both effects are expected from one call: the clamp is logged, yet 4^15 = 1073741824 faces
    // are still refused with null.
    const std::string text = nexttest::readFile(dir.file("tarnelnext.log"));
    EXPECT_NE(text.find("subdivision level 40 clamped to 15"), std::string::npos) << text;
    log.reset();
    EXPECT_EQ(OsdUtils::subdivideAdaptive(tri.get(), float4{0, 0, 0, 0}, 1.f, 4), nullptr);
    // Level 0 triangulates the base mesh.
    MeshPtr quad = unitQuad();
    MeshPtr base(OsdUtils::subdivideUniform(quad.get(), 0));
    ASSERT_TRUE(base);
    // No refinement at level 0: the quad is cut in two on its own four corners.
    EXPECT_EQ(base->getNElements(), 2);
    EXPECT_EQ(base->getNVtx(), 4);
}
