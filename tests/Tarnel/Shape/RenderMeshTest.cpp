// The render mesh a polygon mesh hands to the worlds: choice, cache and
// refresh, displacement through the graph material system, and preparation
// in parallel jobs.
#include "Material/GraphCompilerSupport.h"
#include "Material/StubMaterialSystem.h"
#include "TarnelTestSupport.h"
#include "BoxTestSupport.h"

#include "Base/Thread/Job.h"
#include "Base/Thread/ThreadPool.h"
#include "Light/PointLight.h"
#include "Shape/MeshDisplacement.h"
#include "Shape/OsdUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace Tarnel;
using namespace TarnelTest;

namespace
{
const PolygonMesh* rmRenderMeshOf(const PolygonMesh& m, const MaterialSystemBase* materials = nullptr)
{
    return static_cast<const PolygonMesh*>(m.getRenderMesh(materials, nullptr, nullptr));
}

void rmExpectNear3(const float4& a, const float4& b, float eps, const char* what)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], eps) << what << " lane " << i;
}

// Two triangles sharing vertex 0 and normal entry 0: one in the xy plane
// (area 0.5, facing +z), one in the xz plane (area 1, facing +y).
void rmMakeBentPair(PolygonMesh& m, float nx, float ny, float nz)
{
    addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}});
    addNormal(m, nx, ny, nz);
    addNormal(m, 0, 0, 1);
    addNormal(m, 0, 1, 0);
    Face a = makeFace({0, 1, 2});
    a.m_n[0] = 0, a.m_n[1] = a.m_n[2] = 1;
    Face b = makeFace({0, 3, 1});
    b.m_n[0] = 0, b.m_n[1] = b.m_n[2] = 2;
    m.m_faces.pushBack(a);
    m.m_faces.pushBack(b);
}
} // namespace

TEST(RenderMesh, PlainMeshIsItsOwnRenderMeshAndIsFinishedOnce)
{
    PolygonMesh m;
    makeUnitQuad(m); // no normals yet
    const PolygonMesh* r = rmRenderMeshOf(m);
    ASSERT_EQ(r, &m);
    // Handed out finished: a face normal, boxes, BVH.
    EXPECT_EQ(m.getNNormal(), 1);
    ASSERT_NE(m.getAabbsForElements(), nullptr);
    const AccBase* bvh = m.getAccStructure();
    ASSERT_NE(bvh, nullptr);
    EXPECT_TRUE(m.m_renderMeshState->m_processed);

    EXPECT_EQ(rmRenderMeshOf(m), &m);
    EXPECT_EQ(m.getNNormal(), 1);
    EXPECT_EQ(m.getAccStructure(), bvh);
}

TEST(RenderMesh, SettersKeepOrDropTheCachedMesh)
{
    GraphBuilder g;
    gm::ShaderNodeBase* shader = g.constant(0.f);
    auto* portal = new PointLight();
    struct Case
    {
        const char* name;
        std::function<void(PolygonMesh&)> call;
        bool drops;
    };
    const Case cases[] = {
        {"same level", [](PolygonMesh& m) { m.setSubdiv(2); }, false},
        {"new level", [](PolygonMesh& m) { m.setSubdiv(3); }, true},
        {"same boundary", [](PolygonMesh& m) { m.setBoundaryInterpolation(2); }, false},
        {"new boundary", [](PolygonMesh& m) { m.setBoundaryInterpolation(0); }, true},
        {"same crease", [](PolygonMesh& m) { m.setCreaseWeight(0.f); }, false},
        {"new crease", [](PolygonMesh& m) { m.setCreaseWeight(2.f); }, true},
        {"same range", [](PolygonMesh& m) { m.setDisplacementScaleRange(0.f, 1.f); }, true},
        {"same adaptive", [](PolygonMesh& m) { m.setAdaptiveSubdParams({0, 0, 0, 0}, 0.f, 0); }, false},
        {"adaptive on", [](PolygonMesh& m) { m.setAdaptiveSubdParams({0, 0, 5, 0}, 1e-4f, 4); }, true},
        {"same shader", [](PolygonMesh& m) { m.setDisplacementShader(nullptr); }, false},
        {"new shader", [shader](PolygonMesh& m) { m.setDisplacementShader(shader); }, true},
        {"portal", [portal](PolygonMesh& m) { m.setPortal(portal); }, true},
        {"material", [](PolygonMesh& m) { m.setMaterial(nullptr); }, true},
        {"face material", [](PolygonMesh& m) { m.setMaterialFace(nullptr, 1); }, true},
        {"default uv", [](PolygonMesh& m) { m.setDefaultUv(); }, true},
        {"uv range", [](PolygonMesh& m) { m.setUvRange({0, 0, 0, 0}, {2, 2, 2, 2}, 0); }, false},
        {"translation", [](PolygonMesh& m) { m.m_translation = {1, 2, 3, 0}; }, false},
    };
    for (const Case& c : cases)
    {
        PolygonMesh m;
        makeUvBox(m, 1.f, true);
        m.setMaterial(nullptr);
        m.setSubdiv(2);
        const PolygonMesh* before = rmRenderMeshOf(m, &g.graphs);
        ASSERT_NE(before, &m) << c.name;
        // A second holder keeps the old mesh alive, so that a new one cannot
        // take its address.
        const_cast<PolygonMesh*>(before)->addReference();
        c.call(m);
        const PolygonMesh* after = rmRenderMeshOf(m, &g.graphs);
        EXPECT_EQ(after == before, !c.drops) << c.name;
        EXPECT_EQ(before->getRefCount(), c.drops ? 0 : 1) << c.name;
        const_cast<PolygonMesh*>(before)->removeReference();
    }
    portal->removeReference();
}

TEST(RenderMesh, PlacementReachesTheCachedSubdividedMesh)
{
    PolygonMesh m;
    makeUvBox(m, 1.f, true);
    m.setSubdiv(2);
    const PolygonMesh* r = rmRenderMeshOf(m);
    ASSERT_NE(r, &m);
    EXPECT_EQ(r->getNElements(), 6 * 16 * 2); // level 2, two triangles a quad
    const float4* vertices = r->getVtxPtr();
    const AccBase* bvh = r->getAccStructure();

    m.m_translation = {1, 2, 3, 0};
    m.m_scale = {2, 2, 2, 1};
    m.m_flags = 5;
    m.m_renderLayerMask = 2;
    m.m_sortedIdx = 77;
    m.setVertexValue(0, 3, 0.25f);
    EXPECT_EQ(rmRenderMeshOf(m), r);
    EXPECT_EQ(r->m_translation, (float4{1, 2, 3, 0}));
    EXPECT_EQ(r->m_scale, (float4{2, 2, 2, 1}));
    EXPECT_EQ(r->m_flags, 5u);
    EXPECT_EQ(r->m_renderLayerMask, 2u);
    EXPECT_EQ(r->m_sortedIdx, 77u);
    EXPECT_EQ(r->getNVertexValue(), m.getNVertexValue());
    // Not derived again: same arrays, same BVH; the world box follows.
    EXPECT_EQ(r->getVtxPtr(), vertices);
    EXPECT_EQ(r->getAccStructure(), bvh);
    EXPECT_NEAR(r->getWorldAabb().m_min.x, 1.f + 2.f * r->getLocalAabb().m_min.x, 1e-5f);
    EXPECT_NEAR(r->getWorldAabb().m_max.x, 1.f + 2.f * r->getLocalAabb().m_max.x, 1e-5f);
}

TEST(RenderMesh, AdaptiveTessellationComesFirstAndFallsBackToACopy)
{
    const float4 camera = {0.5f, 0.5f, 3.f, 0.f};
    PolygonMesh quads;
    makeUvBox(quads, 1.f, true);
    quads.setSubdiv(1);
    quads.setAdaptiveSubdParams(camera, 1e-4f, 4);
    PolygonMesh reference;
    makeUvBox(reference, 1.f, true);
    std::unique_ptr<PolygonMesh> expected(OsdUtils::subdivideAdaptive(&reference, camera, 1e-4f, 4));
    ASSERT_TRUE(expected);
    const PolygonMesh* r = rmRenderMeshOf(quads);
    ASSERT_NE(r, &quads);
    EXPECT_EQ(r->getNVtx(), expected->getNVtx());
    EXPECT_EQ(r->getNElements(), expected->getNElements());

    // Adaptive tessellation gives nothing for triangles: an undivided copy.
    PolygonMesh triangles;
    addVertices(triangles, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
    triangles.m_faces.pushBack(makeFace({0, 1, 2}));
    triangles.setAdaptiveSubdParams(camera, 1e-4f, 4);
    r = rmRenderMeshOf(triangles);
    ASSERT_NE(r, &triangles);
    EXPECT_EQ(r->getNVtx(), 3);
    EXPECT_EQ(r->getNElements(), 1);
}

// Every vertex of a box moves along the normal of the first face corner that
// reaches it; the source keeps its positions.
TEST(RenderMesh, DisplacementMovesACopyAlongTheNormals)
{
    struct Case
    {
        float value, lo, hi, expected;
    };
    for (const Case& c : {Case{0.5f, 0.f, 1.f, 0.5f}, Case{0.9f, 0.5f, 0.5f, 0.5f}, Case{0.25f, -1.f, 3.f, 0.f}})
    {
        SCOPED_TRACE(testing::Message() << "shader " << c.value << " range " << c.lo << ".." << c.hi);
        GraphBuilder g;
        PolygonMesh m;
        makeUvBox(m, 1.f, true);
        m.setDisplacementShader(g.constant(c.value));
        m.setDisplacementScaleRange(c.lo, c.hi);
        std::vector<float4> rest(m.m_vtx.begin(), m.m_vtx.end());
        std::vector<float4> moved = rest;
        std::vector<bool> done(rest.size(), false);
        for (const Face& f : m.m_faces)
            for (int j = 0; j < 4; ++j)
                if (!done[f.m_v[j]])
                {
                    moved[f.m_v[j]] += c.expected * toFloat4(m.m_n[f.m_n[j]]);
                    done[f.m_v[j]] = true;
                }

        const PolygonMesh* r = rmRenderMeshOf(m, &g.graphs);
        ASSERT_NE(r, &m);
        ASSERT_EQ(r->getNVtx(), m.getNVtx());
        for (size_t v = 0; v < rest.size(); ++v)
        {
            rmExpectNear3(r->m_vtx[v], moved[v], 1e-6f, "displaced");
            EXPECT_EQ(m.m_vtx[v], rest[v]) << "source vertex " << v;
        }
        // Processed once: a second call moves nothing further.
        rmRenderMeshOf(m, &g.graphs);
        rmExpectNear3(r->m_vtx[0], moved[0], 1e-6f, "second call");
    }
}

// A corner with uv index or normal index -1 has no data: it reads uv (0, 0)
// and moves along its face's normal.
TEST(RenderMesh, CornersWithoutUvOrNormalUseZeroUvAndTheFaceNormal)
{
    GraphBuilder g;
    PolygonMesh m;
    // A quad in the xz plane facing -y; no normals, uvs only on corners 1, 2.
    addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {0, 0, 1, 0}});
    m.m_faces.pushBack(makeFace({0, 1, 2, 3}));
    m.holdFaceUvs();
    m.m_faceUvs[0].m_t[1] = 0;
    m.m_faceUvs[0].m_t[2] = 1;
    setUv2(m, {1, 0, 1, 0.5f}); // u = 1 on both
    // d = u * (1 - 0.25) + 0.25
    m.setDisplacementShader(g.lookup(INPUT_UV));
    m.setDisplacementScaleRange(0.25f, 1.f);

    const PolygonMesh* r = rmRenderMeshOf(m, &g.graphs);
    const float expectedY[4] = {-0.25f, -1.f, -1.f, -0.25f};
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_NEAR(r->m_vtx[v].y, expectedY[v], 1e-3f) << "vertex " << v;
        EXPECT_EQ(r->m_vtx[v].x, m.m_vtx[v].x);
    }
}

TEST(RenderMesh, NormalsAreRebuiltAreaWeightedOnTheSideOfTheOldOnes)
{
    // Shared entry 0: 0.5 * (0, 0, 1) + 1 * (0, 1, 0), normalised.
    const float4 shared = normalize3(float4{0.f, 1.f, 0.5f, 0.f});
    for (float sign : {1.f, -1.f})
    {
        SCOPED_TRACE(sign);
        PolygonMesh m;
        rmMakeBentPair(m, 0.f, 0.f, sign);
        MeshDisplacement::recomputeNormals(m);
        // Against -z the +z face counts negatively; the +y face is at right
        // angles (dot 0) and counts positively either way.
        rmExpectNear3(toFloat4(m.m_n[0]), normalize3(float4{0.f, 1.f, 0.5f * sign, 0.f}), 2e-3f, "shared");
        rmExpectNear3(toFloat4(m.m_n[1]), {0, 0, 1, 0}, 1e-6f, "xy face");
        rmExpectNear3(toFloat4(m.m_n[2]), {0, 1, 0, 0}, 1e-6f, "xz face");
    }

    // Through the render mesh: a shader of 0 keeps positions and rebuilds the
    // normals, and the shape's scale leaves them unit length.
    GraphBuilder g;
    PolygonMesh m;
    rmMakeBentPair(m, 1.f, 0.f, 0.f);
    m.m_scale = {1.f, 3.f, 1.f, 1.f};
    m.setDisplacementShader(g.constant(0.f));
    const PolygonMesh* r = rmRenderMeshOf(m, &g.graphs);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(r->m_vtx[v], m.m_vtx[v]);
    rmExpectNear3(toFloat4(r->m_n[0]), shared, 2e-3f, "shared");
    EXPECT_NEAR(length3(toFloat4(r->m_n[0])), 1.f, 2e-3f);
}

TEST(RenderMesh, OtherMaterialSystemsGiveAnUndisplacedCopy)
{
    GraphBuilder g;
    StubMaterialSystem<MaterialSystemBase> simple(0);
    PolygonMesh m;
    makeUvBox(m, 1.f, true);
    m.setDisplacementShader(g.constant(0.5f));
    for (const MaterialSystemBase* materials : {static_cast<const MaterialSystemBase*>(&simple),
                                                static_cast<const MaterialSystemBase*>(nullptr)})
    {
        m.clearRenderMesh();
        const PolygonMesh* r = rmRenderMeshOf(m, materials);
        ASSERT_NE(r, &m);
        for (int v = 0; v < m.getNVtx(); ++v) EXPECT_EQ(r->m_vtx[v], m.m_vtx[v]);
    }
}

namespace
{
struct RmPrepareJob
{
    void operator()(PolygonMesh* mesh, const MaterialSystemBase* materials) const
    {
        mesh->getRenderMesh(materials, nullptr, nullptr);
    }
};

// Mesh i of a mixed set: plain, uniformly subdivided, displaced, both, or
// adaptively tessellated and displaced.
void rmMakeMixedMesh(PolygonMesh& m, int i, gm::ShaderNodeBase* shader)
{
    makeUvBox(m, 1.f + 0.05f * i, true);
    m.m_translation = {float(i), 0.f, 0.f, 0.f};
    const int kind = i % 5;
    if (kind == 1 || kind == 3) m.setSubdiv(1 + i % 3);
    if (kind >= 2) m.setDisplacementShader(shader);
    if (kind == 4) m.setAdaptiveSubdParams({0.5f, 0.5f, 3.f, 0.f}, 1e-4f, 4);
}

template <typename T, size_t N>
bool rmSameBytes(const Array<T, N>& a, const Array<T, N>& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || std::memcmp(a.getPtr(), b.getPtr(), a.getSize() * sizeof(T)) == 0);
}
} // namespace

TEST(RenderMesh, ParallelPreparationEqualsSerial)
{
    constexpr int kMeshes = 64;
    GraphBuilder g;
    gm::ShaderNodeBase* shader = g.arithmetic(OP_MUL, g.lookup(INPUT_UV), g.constant(0.3f));
    std::vector<std::unique_ptr<PolygonMesh>> serial, parallel;
    for (int i = 0; i < kMeshes; ++i)
    {
        serial.push_back(std::make_unique<PolygonMesh>());
        parallel.push_back(std::make_unique<PolygonMesh>());
        rmMakeMixedMesh(*serial.back(), i, shader);
        rmMakeMixedMesh(*parallel.back(), i, shader);
    }
    for (auto& m : serial) m->getRenderMesh(&g.graphs, nullptr, nullptr);
    {
        ThreadPool pool(4);
        for (auto& m : parallel) pool.pushBack(makeJob<RmPrepareJob>(m.get(), &g.graphs));
        pool.start();
        pool.waitForCompletion();
    }
    for (int i = 0; i < kMeshes; ++i)
    {
        SCOPED_TRACE(i);
        const PolygonMesh* a = rmRenderMeshOf(*serial[i]);
        const PolygonMesh* b = rmRenderMeshOf(*parallel[i]);
        EXPECT_EQ(a == serial[i].get(), b == parallel[i].get());
        EXPECT_TRUE(rmSameBytes(a->m_vtx, b->m_vtx));
        EXPECT_TRUE(rmSameBytes(a->m_n, b->m_n));
        EXPECT_TRUE(rmSameBytes(a->m_tangents, b->m_tangents));
        EXPECT_TRUE(rmSameBytes(a->m_faces, b->m_faces));
        // The face boxes are filled when first read.
        ASSERT_NE(a->getAabbsForElements(), nullptr);
        ASSERT_NE(b->getAabbsForElements(), nullptr);
        EXPECT_TRUE(rmSameBytes(a->m_aabbsForElements, b->m_aabbsForElements));
        EXPECT_EQ(a->m_translation, b->m_translation);
    }
    // The displaced kinds did move: a mesh is not trivially equal to itself.
    EXPECT_FALSE(rmSameBytes(rmRenderMeshOf(*serial[2])->m_vtx, serial[2]->m_vtx));
}

// A material-system error passes to the caller and leaves no half-displaced
// mesh behind: the next call starts from a fresh derivation.
TEST(RenderMesh, AFailedDisplacementIsNotCached)
{
    GraphBuilder g;
    gm::ShaderNodeBase* bump = g.node(NODE_BUMP_MAP, {{0, g.lookup(INPUT_P)}});
    gm::ShaderNodeBase* nested = g.node(NODE_BUMP_MAP, {{0, g.arithmetic(OP_ADD, bump, g.lookup(INPUT_P))}});
    PolygonMesh m;
    makeUvBox(m, 1.f, true);
    m.setDisplacementShader(nested);
    tarneltest::expectEngineCode([&] { m.getRenderMesh(&g.graphs, nullptr, nullptr); }, 5);
    EXPECT_EQ(m.m_renderMesh, nullptr);

    m.setDisplacementShader(g.constant(0.5f));
    const PolygonMesh* r = rmRenderMeshOf(m, &g.graphs);
    EXPECT_NEAR(r->m_vtx[0].z, m.m_vtx[0].z - 0.5f, 1e-6f); // vertex 0 first on the -z face
}

TEST(RenderMesh, FinishedFacesAndBoxesAreKeptUntilTheMeshChanges)
{
    // Brought up to date again with nothing changed, a mesh keeps its
    // finished faces, its filled face boxes and its local box; whatever may
    // change its faces, positions or uvs has them finished again, and a
    // setter that only changes how the render mesh is derived (a material,
    // a subdivision level) leaves the mesh's own faces as they are. A uv
    // index past the stored uvs marks a face that finishing has not gone
    // over.
    struct Case
    {
        const char* name;
        std::function<void(PolygonMesh&)> change;
        bool refinishes;
    };
    const float uv[2] = {0.5f, 0.5f};
    const Case cases[] = {
        {"material", [](PolygonMesh& m) { m.setMaterial(nullptr); }, false},
        {"uvs", [&uv](PolygonMesh& m) { m.setUvs(uv, 1, sizeof(uv), 2, 0); }, true},
        {"fit", [](PolygonMesh& m) { m.fit(Aabb({4, 4, 4, 0}, {2, 2, 2, 0})); }, true},
        // The subdivided mesh is made anew; the mesh's own faces stay.
        {"subdivision", [](PolygonMesh& m) { m.setSubdiv(1); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PolygonMesh m;
        makeUnitQuad(m);
        ASSERT_EQ(rmRenderMeshOf(m), &m);
        const Aabb* boxes = m.getAabbsForElements();
        ASSERT_NE(boxes, nullptr);
        const Aabb local = m.m_aabb;
        m.m_faceUvs[0].m_t[0] = 1000;
        m.m_aabb = Aabb();
        EXPECT_EQ(rmRenderMeshOf(m), &m);
        EXPECT_EQ(m.m_faceUvs[0].m_t[0], 1000) << "finished again with nothing changed";
        EXPECT_FALSE(m.m_renderMeshState->m_boxesPending);
        EXPECT_EQ(m.getAabbsForElements(), boxes);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_EQ(m.m_aabb.m_min[a], local.m_min[a]) << a;
            EXPECT_EQ(m.m_aabb.m_max[a], local.m_max[a]) << a;
        }

        c.change(m);
        const PolygonMesh* r = rmRenderMeshOf(m);
        EXPECT_EQ(m.m_faceUvs[0].m_t[0], c.refinishes ? Face::kNone : 1000);
        // A separate render mesh keeps its own box when brought up to date
        // again, not the source's that its placement is copied from.
        const Aabb derived = r->m_aabb;
        EXPECT_EQ(rmRenderMeshOf(m), r);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_EQ(r->m_aabb.m_min[a], derived.m_min[a]) << a;
            EXPECT_EQ(r->m_aabb.m_max[a], derived.m_max[a]) << a;
        }
    }
}
