// Shadow-ray transmittance through real embree scenes of quads across the
// ray: passing and blocking closures, the multi-hit cap, the diffuse render
// stage, homogeneous media (Beer-Lambert) and delta tracking through a grid.
#include "Closures/ClosureTestSupport.h"
#include "EmbreeWorldSupport.h"
#include "ExpectFloat4.h"
#include "Material/GraphCompilerSupport.h"
#include "EngineBase/Option.h"
#include "Scene/Scene.h"
#include "Shape/MeshTestSupport.h"
#include "Volume/SampleOnlyGrid.h"
#include "Volume/HeteroVolumeNode.h"
#include "World/cpu/ShadowRay.h"

#include <cmath>
#include <deque>
#include <memory>
#include <string>

using namespace Tarnel;
using namespace Tarnel::RtEmbreeImpl;
using TarnelTest::expectNear;

namespace
{
// A density grid that holds the same value everywhere, or nothing.
class SrtConstantGrid : public TarnelTest::SampleOnlyGrid
{
public:
    explicit SrtConstantGrid(bool hasData) : m_hasData(hasData) {}
    bool sample(const float4&, void* value) const override
    {
        if (m_hasData) *static_cast<half*>(value) = half(1.f);
        return m_hasData;
    }

private:
    bool m_hasData;
};

// Quads across the z axis, each with its own material, and the renderer's
// compiled programs. Shadow rays run from (0.5, 0.5, z0) along +z.
struct SrtScene
{
    TarnelTest::GraphBuilder g;
    Scene scene;
    TarnelTest::EmbreeWorld w;
    std::deque<PolygonMesh> quads;
    Option options;

    SrtScene() { w.world.setScene(&scene); }
    ~SrtScene()
    {
        w.world.setScene(nullptr);
        scene.set(static_cast<MaterialSystemBase*>(nullptr));
    }

    gm::GraphMaterialDesc* transparent(float r, float gr, float b)
    {
        return g.desc("transparent", g.node(NODE_CLOSURE_TRANSPARENT, {{0, g.constant(r, gr, b, 1)}}));
    }
    gm::GraphMaterialDesc* opaque() { return g.desc("opaque", g.node(NODE_CLOSURE_DIFFUSE, {{0, g.constant(0.5f)}})); }
    gm::GraphMaterialDesc* refraction(float caustics)
    {
        return g.desc("refraction", g.node(NODE_CLOSURE_REFRACTION, {{0, g.constant(0.2f, 0.4f, 0.6f, 1)},
                                                                     {2, g.constant(1.5f)},
                                                                     {3, g.constant(caustics)}}));
    }
    // A transparent boundary around a medium of the given coefficients.
    gm::GraphMaterialDesc* medium(float4 sigmaS, float4 sigmaA)
    {
        gm::ShaderNodeBase* volume =
            g.node(NODE_CLOSURE_VOLUME, {{0, g.constant(sigmaS.x, sigmaS.y, sigmaS.z, 0)},
                                         {1, g.constant(sigmaA.x, sigmaA.y, sigmaA.z, 0)}});
        return g.desc("medium", g.node(NODE_CLOSURE_TRANSPARENT, {{0, g.constant(1.f)}}), volume);
    }

    // A unit quad at depth z whose front (geometric normal) faces +z, or -z
    // when facing the ray's origin.
    void quad(float z, const MaterialNode* material, bool facingOrigin = false)
    {
        PolygonMesh& q = quads.emplace_back();
        TarnelTest::addVertices(q, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}});
        q.m_faces.pushBack(TarnelTest::makeFace(facingOrigin ? std::initializer_list<int>{0, 3, 2, 1}
                                                             : std::initializer_list<int>{0, 1, 2, 3}));
        q.m_translation = {0, 0, z, 0};
        q.setMaterial(material);
        w.add(&q);
    }

    float4 trace(int maxHits, float z0 = 0.f, RandomNumberGenBase* generator = nullptr)
    {
        w.commit();
        if (scene.getMaterialSystem() == nullptr) scene.set(&g.graphs);
        bool emissive = false;
        unsigned unused = 0;
        Array<GridBase*> grids;
        w.rt.m_programs.clear();
        w.rt.m_materialDescs.clear();
        g.graphs.compile(nullptr, g.buffers, grids, w.rt.m_programs, w.rt.m_materialDescs, emissive, unused);
        EXPECT_EQ(w.rt.m_materialDescs.getSize(), g.graphs.getGraphMaterialDescCount());
        closuretest::ListRng fallback({0.5f});
        ERay ray = setRay({0.5f, 0.5f, z0, 0}, {0, 0, 1, 0}, 0.f, 10.f - z0, 0.f);
        const ERay given = ray;
        float4 transmittance = {-1, -1, -1, -1};
        RtEmbreePtImpl::traceShadowRay(transmittance, &w.rt, &w.world, nullptr, options, ray, maxHits,
                                       generator ? generator : &fallback);
        EXPECT_EQ(std::memcmp(&ray, &given, sizeof ray), 0); // the caller's ray is not changed
        return {transmittance.x, transmittance.y, transmittance.z, 0.f};
    }
};
} // namespace

TEST(ShadowRay, SurfacesPassOrBlockUpToTheHitCap)
{
    const struct
    {
        const char* name;
        int layers; // 1 transparent, 2 transparent + transparent, 3 both + opaque behind
        int maxHits;
        float4 expected;
    } cases[] = {
        {"both factors with cap 2", 2, 2, {0.25f, 0.4f, 0.5f, 0}},
        {"second surface not examined with cap 1", 2, 1, {0.5f, 0.8f, 1.f, 0}},
        {"third surface never examined with cap 2", 3, 2, {0.25f, 0.4f, 0.5f, 0}},
        {"third surface examined with cap 3", 3, 3, {0, 0, 0, 0}},
        {"nothing hit", 0, 2, {1, 1, 1, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SrtScene s;
        if (c.layers >= 1) s.quad(1, s.transparent(0.5f, 0.8f, 1.f));
        if (c.layers >= 2) s.quad(2, s.transparent(0.5f, 0.5f, 0.5f));
        if (c.layers >= 3) s.quad(3, s.opaque());
        expectNear(s.trace(c.maxHits), c.expected);
    }
}

TEST(ShadowRay, ClosureKindsRenderStageAndZeroCap)
{
    {
        SrtScene s;
        s.quad(1, s.opaque());
        expectNear(s.trace(2), {0, 0, 0, 0});
        // maxHits 0: no intersection test at all, full transmittance.
        expectNear(s.trace(0), {1, 1, 1, 0});
    }
    {
        SrtScene s;
        s.quad(1, s.refraction(1.f));
        expectNear(s.trace(2), {0, 0, 0, 0}); // a refraction that makes caustics blocks
    }
    {
        SrtScene s;
        s.quad(1, s.refraction(0.f));
        expectNear(s.trace(2), {0.2f, 0.4f, 0.6f, 0}); // colour over pdf 1
    }
    {
        // The diffuse stage shades every surface with material 0 (diffuse).
        SrtScene s;
        s.quad(1, s.transparent(0.5f, 0.5f, 0.5f));
        s.options.m_stage = 258;
        expectNear(s.trace(2), {0, 0, 0, 0});
    }
    {
        // Coincident surfaces with no epsilon: the second is at the same
        // distance, counted but not shaded.
        SrtScene s;
        const MaterialNode* half = s.transparent(0.5f, 0.5f, 0.5f);
        s.quad(1, half);
        s.quad(1, half);
        s.options.m_rayCastEpsilon = 0.f;
        expectNear(s.trace(3), {0.5f, 0.5f, 0.5f, 0});
    }
}

TEST(ShadowRay, OcclusionQueryOfAnOpaqueSceneAgreesWithTheWalk)
{
    // Without transmitting materials the renderer traces shadow rays by
    // embree's occlusion query alone; it must give what walking the hits
    // gives, the segment's ends included.
    const struct
    {
        const char* name;
        float blockerZ; // 0: no blocker
        float z0;
        float expected;
    } cases[] = {
        {"blocker on the segment", 1.f, 0.f, 0.f},
        {"nothing on the segment", 0.f, 0.f, 1.f},
        {"blocker beyond the light", 12.f, 0.f, 1.f},
        {"blocker behind the origin", 1.f, 2.f, 1.f},
    };
    for (const auto& c : cases)
        for (const bool query : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (query ? ", occlusion query" : ", walk"));
            SrtScene s;
            const MaterialNode* opaque = s.opaque();
            if (c.blockerZ != 0.f) s.quad(c.blockerZ, opaque);
            s.w.rt.m_opaqueShadows = query;
            expectNear(s.trace(2, c.z0), {c.expected, c.expected, c.expected, 0});
        }
}

TEST(ShadowRay, HomogeneousMediumAttenuatesByBeerLambert)
{
    // sigma_s + sigma_a = (1, 0, 2) once negative lanes are raised to 0.
    const float4 sigmaS = {1, -3, 1, 0}, sigmaA = {0, 0, 1, 0};
    {
        SrtScene s;
        const MaterialNode* m = s.medium(sigmaS, sigmaA);
        s.quad(1, m, true); // entry
        s.quad(2, m);       // exit, 1 further on
        expectNear(s.trace(2), {std::exp(-1.f), 1, std::exp(-2.f), 0});
        // With cap 1 the exit is never reached: no attenuation.
        expectNear(s.trace(1), {1, 1, 1, 0});
    }
    {
        // Starting inside: the segment is measured from the ray's origin.
        SrtScene s;
        const MaterialNode* m = s.medium(sigmaS, sigmaA);
        s.quad(1, m, true);
        s.quad(2, m);
        expectNear(s.trace(2, 1.5f), {std::exp(-0.5f), 1, std::exp(-1.f), 0});
    }
}

TEST(ShadowRay, GridMediumAbsorbsByDeltaTracking)
{
    const struct
    {
        const char* name;
        bool gridHasData;
        std::vector<float> draws;
        float expected;
    } cases[] = {
        // First step 1 - ln(0.5) = 1.69 < 2 lands inside; density 1 = majorant absorbs.
        {"collision inside the segment", true, {0.5f, 0.99f}, 0.f},
        // First step 1 - ln(0.01) = 5.6 passes the exit.
        {"first step leaves the medium", true, {0.99f}, 1.f},
        {"empty grid never absorbs", false, {0.5f}, 1.f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SrtScene s;
        SrtConstantGrid grid(c.gridHasData);
        HeteroVolumeNode volume;
        volume.set(HeteroVolumeNode::GRID_DENSITY, &grid);
        gm::GraphMaterialDesc* m = s.medium({0, 0, 0, 0}, {0, 0, 0, 0});
        m->m_heteroVolume = &volume;
        s.quad(1, m, true);
        s.quad(2, m);
        closuretest::ListRng rng(c.draws);
        expectNear(s.trace(2, 0.f, &rng), {c.expected, c.expected, c.expected, 0});
        m->m_heteroVolume = nullptr;
    }
}
