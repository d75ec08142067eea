// The CPU integrator's host ray cast: shadow rays through panes whose
// material lets light through, blocking surfaces, the accepted light and the
// shadow depth limit; and the ray cones.
#include "Material/ShaderGraphFixture.h"
#include "RayCast/RayCastSceneFixture.h"

#include "Common/DeviceExt.h"
#include "Core/Camera.h"
#include "Core/CurveShape.h"
#include "Core/Options.h"
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"
#include "RayCast/RayCastCurve.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

namespace
{
using namespace TarnelNext;
using raycasttest::CastScene;
using raycasttest::Corners;

class RayCastIntegrator : public IntegratorCpuShared
{
public:
    using IntegratorCpuShared::IntegratorCpuShared;

protected:
    void renderTileLine(const Camera*, const WorldBase*, int2, int, int, int2, const Options&, const OptionOverride*,
                        int, const void*) override
    {
    }
};

std::vector<float> quadAt(float z)
{
    return {-1.f, -1.f, z, 1.f, -1.f, z, 1.f, 1.f, z, -1.f, 1.f, z};
}

// Panes at z = 1 and 2 with a transparent (0.5) material, a refractive pane
// at z = 1.5, an opaque quad at z = 3 and a sphere light at z = 5; which of
// them take part is chosen per test through the scene's node list.
class HostShadowRays : public ::testing::Test
{
protected:
    HostShadowRays()
    {
        m_glass = m_system.createMaterialRoot();
        m_glass->m_surface = m_graph.closure<ClosureTransparent>(m_graph.constant(0.5f, 0.5f, 0.5f));
        m_refract = m_system.createMaterialRoot();
        auto* refraction = m_graph.closure<ClosureMicrofacetRefraction>(m_graph.constant(0.8f, 0.6f, 0.4f));
        refraction->connectInput(2, m_graph.constant(1.5f, 1.5f, 1.5f)); // IOR
        m_refract->m_surface = refraction;
        const void* list[] = {m_system.getDefaultMaterial(), m_glass, m_refract};
        m_integrator.compileMaterial(&m_system, list, 3, nullptr);

        const Corners quad{{4}, {0, 1, 2, 3}};
        m_pane1 = m_scene.mesh(quadAt(1.f), quad);
        m_pane2 = m_scene.mesh(quadAt(2.f), quad);
        m_refractive = m_scene.mesh(quadAt(1.5f), quad);
        m_opaque = m_scene.mesh(quadAt(3.f), quad);
        m_light = m_scene.sphere(float4{0.f, 0.f, 5.f, 0.f}, 0.5f);
    }
    ~HostShadowRays() override
    {
        m_glass->removeReference();
        m_refract->removeReference();
    }

    void build(std::initializer_list<const TransformNode*> nodes)
    {
        m_scene.m_list.assign(nodes.begin(), nodes.end());
        m_scene.refreshHeaders(m_scene.m_headers);
        auto material = [&](const TransformNode* n, uint32_t id, bool eval) {
            XformNodeHeader& h = m_scene.m_headers[n->getXformId()];
            h.u.m_shapeData.m_materialIdx = id;
            if (eval) h.m_flags |= XF_NEED_TRANSMISSION_EVAL;
        };
        material(m_pane1, m_system.getMatId(m_glass), true);
        material(m_pane2, m_system.getMatId(m_glass), true);
        material(m_refractive, m_system.getMatId(m_refract), true);
        material(m_opaque, 0, false);
        // Shadow rays see the light only where its header says so.
        m_scene.m_headers[m_light->getXformId()].m_flags |= XF_VISIBLE_SHADOW;
        Tarnel::Array<const TransformNode*> list;
        for (const TransformNode* n : nodes) list.pushBack(n);
        m_integrator.compileGeometry(m_scene.m_headers.data(), list);
        raycasttest::uploadHeaders(m_device, m_headers, m_scene.m_headers);
        m_view.m_xformHeaders = &m_headers;
        m_view.m_needTransmissionEval = true;
    }

    ShaderInputs shadow(float4& tr, int maxDepth = 10, u32 accepted = TN_INVALID_IDX, u32 flags = XF_VISIBLE_SHADOW)
    {
        m_options.m_maxrecursionShadow = maxDepth;
        IntegratorCpuShared::RayCastInputs in;
        in.m_from = float4{0.1f, 0.2f, 0.f, 0.f};
        in.m_to = float4{0.1f, 0.2f, 4.6f, 0.f};
        in.m_rayFlags = flags;
        const Tarnel::RandomNumberCmj rng(uint2{1u, 2u}, 4);
        const ShaderInputs hit = m_integrator.castRay(in, m_view, tr, m_options, rng, RayCone{0.f, 0.f, 0.f, 0.f},
                                                      accepted);
        // The light connections' form, which does not fill the hits it does
        // not run a material on, gives the same transmission to the bit.
        const float4 alone = m_integrator.castShadowRay(in, m_view, m_options, rng, RayCone{0.f, 0.f, 0.f, 0.f},
                                                        accepted);
        EXPECT_EQ(0, std::memcmp(&alone, &tr, sizeof tr))
            << alone.x << " " << alone.y << " " << alone.z << " " << alone.w << " against " << tr.x << " " << tr.y
            << " " << tr.z << " " << tr.w;
        // A scene prepared for a tile line's casts (the casters asked once,
        // the shortcuts of the common casts) gives the same record and
        // transmissions to the bit.
        IntegratorCpuShared::HostRayScene prepared = m_view;
        prepared.m_prepared = true;
        prepared.m_curves = m_integrator.getCurveCaster()->hasShape();
        prepared.m_triangles = m_integrator.getTriangleCaster()->hostView(m_view.m_xformHeaders, m_view.m_aux);
        float4 preparedTr;
        const ShaderInputs preparedHit =
            m_integrator.castRay(in, prepared, preparedTr, m_options, rng, RayCone{0.f, 0.f, 0.f, 0.f}, accepted);
        EXPECT_EQ(0, std::memcmp(&preparedHit, &hit, sizeof hit));
        EXPECT_EQ(0, std::memcmp(&preparedTr, &tr, sizeof tr));
        const float4 preparedAlone =
            m_integrator.castShadowRay(in, prepared, m_options, rng, RayCone{0.f, 0.f, 0.f, 0.f}, accepted);
        EXPECT_EQ(0, std::memcmp(&preparedAlone, &tr, sizeof tr));
        return hit;
    }

    kvn::Device* m_device = raycasttest::makeHostDevice();
    DeviceExt m_ext{m_device};
    NodeFactory m_factory;
    MaterialSystem m_system{&m_factory, nullptr};
    shadergraphtest::ShaderGraph m_graph;
    GraphMaterialDesc* m_glass = nullptr;
    GraphMaterialDesc* m_refract = nullptr;
    CastScene m_scene;
    RayCastIntegrator m_integrator{&m_scene.m_factory, &m_ext};
    Options m_options;
    kvn::Buffer<char> m_headers;
    IntegratorCpuShared::HostRayScene m_view;
    PolygonMesh* m_pane1 = nullptr;
    PolygonMesh* m_pane2 = nullptr;
    PolygonMesh* m_refractive = nullptr;
    PolygonMesh* m_opaque = nullptr;
    SphereLight* m_light = nullptr;
};

void expectNear4(const float4& a, const float4& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
    EXPECT_NEAR(a.w, b.w, 1e-3f);
}

TEST_F(HostShadowRays, TransmissionThroughPanesBlockersAndTheAcceptedLight)
{
    float4 tr;
    build({m_pane1});
    EXPECT_EQ(shadow(tr).m_shapeIdx, TN_INVALID_IDX);
    expectNear4(tr, {0.5f, 0.5f, 0.5f, 1.f});

    build({m_pane1, m_pane2});
    shadow(tr);
    expectNear4(tr, {0.25f, 0.25f, 0.25f, 1.f});

    build({m_refractive});
    EXPECT_EQ(shadow(tr).m_shapeIdx, TN_INVALID_IDX);
    EXPECT_GT(tr.x, 0.f);
    EXPECT_EQ(tr.w, 0.f) << "refraction only";

    build({m_pane1, m_light});
    const ShaderInputs atLight = shadow(tr, 10, m_light->getXformId());
    EXPECT_EQ(atLight.m_shapeIdx, m_light->getXformId());
    expectNear4(tr, {0.5f, 0.5f, 0.5f, 1.f});
    shadow(tr, 10, TN_INVALID_IDX);
    {
        SCOPED_TRACE("a light that is not accepted blocks");
        expectNear4(tr, {0.f, 0.f, 0.f, 0.f});
    }

    build({m_pane1, m_opaque});
    EXPECT_EQ(shadow(tr).m_shapeIdx, m_opaque->getXformId());
    expectNear4(tr, {0.f, 0.f, 0.f, 0.f});

    // Without the world's evaluation flag every surface blocks.
    build({m_pane1});
    m_view.m_needTransmissionEval = false;
    shadow(tr);
    expectNear4(tr, {0.f, 0.f, 0.f, 0.f});
}

// Curves join every cast: a strand across the ray in front of the opaque
// quad is the hit of a camera ray and blocks a shadow ray.
TEST_F(HostShadowRays, ANearerCurveWinsOverTheTriangleHit)
{
    CurveShape* hair = m_scene.make<CurveShape>(0, 3);
    Curve strand{};
    for (int k = 0; k < 4; ++k)
        strand.m_cp[k] = float4{-1.f + 2.f * float(k) / 3.f, 0.2f, 2.f, 0.5f};
    strand.m_rs[0] = strand.m_rs[1] = 0.1f;
    hair->curves().pushBack(strand);
    ASSERT_EQ(0, hair->compile(nullptr));
    float4 tr;
    build({m_opaque, hair});
    const ShaderInputs camera = shadow(tr, 10, TN_INVALID_IDX, XF_VISIBLE_PRIMARY);
    EXPECT_EQ(camera.m_shapeIdx, hair->getXformId());
    const ShaderInputs blocked = shadow(tr);
    EXPECT_EQ(blocked.m_shapeIdx, hair->getXformId());
    expectNear4(tr, {0.f, 0.f, 0.f, 0.f});
    // Without the strand the quad is hit again.
    build({m_opaque});
    EXPECT_EQ(shadow(tr, 10, TN_INVALID_IDX, XF_VISIBLE_PRIMARY).m_shapeIdx, m_opaque->getXformId());
}

// The ray ends at the limit with the transmission of the surfaces it was
// carried through; the hit of its last cast is not examined. One cast
// carries it through nothing, so anything but the accepted light blocks it.
TEST_F(HostShadowRays, DepthLimitEndsTheRayWithItsTransmission)
{
    float4 tr;
    build({m_pane1, m_opaque});
    EXPECT_EQ(shadow(tr, 2).m_shapeIdx, m_opaque->getXformId());
    {
        SCOPED_TRACE("opaque behind glass at the limit");
        expectNear4(tr, {0.5f, 0.5f, 0.5f, 1.f});
    }
    {
        SCOPED_TRACE("opaque behind glass below the limit");
        shadow(tr, 3);
        expectNear4(tr, {0.f, 0.f, 0.f, 0.f});
    }

    build({m_pane1, m_pane2, m_light});
    EXPECT_EQ(shadow(tr, 2, m_light->getXformId()).m_shapeIdx, m_pane2->getXformId());
    {
        SCOPED_TRACE("second pane at the limit");
        expectNear4(tr, {0.5f, 0.5f, 0.5f, 1.f});
    }
    shadow(tr, 3, m_light->getXformId());
    expectNear4(tr, {0.25f, 0.25f, 0.25f, 1.f});

    build({m_pane1});
    EXPECT_EQ(shadow(tr, 1).m_shapeIdx, m_pane1->getXformId());
    {
        SCOPED_TRACE("one cast: the pane blocks");
        expectNear4(tr, {0.f, 0.f, 0.f, 0.f});
    }
    build({m_light});
    shadow(tr, 1, m_light->getXformId());
    expectNear4(tr, {1.f, 1.f, 1.f, 1.f});
}

TEST_F(HostShadowRays, CameraRaysStopAtTheFirstSurface)
{
    float4 tr;
    build({m_pane1, m_opaque});
    const ShaderInputs hit = shadow(tr, 10, TN_INVALID_IDX, XF_VISIBLE_PRIMARY);
    EXPECT_EQ(hit.m_shapeIdx, m_pane1->getXformId());
    expectNear4(tr, {1.f, 1.f, 1.f, 1.f});
}

TEST(RayCones, FirstConeAndUpdates)
{
    Camera camera(0);
    camera.setF4("fov", float4{0.8f, 0.f, 0.f, 0.f});
    const float fov = camera.getData().m_fov;
    ShaderInputs hit{};
    hit.cone.m_t = 2.f;
    hit.cone.m_ta_pa = 0.25f;
    const RayCone c = IntegratorCpuShared::calcFirstRayCone(&camera, {1920, 1080}, hit);
    const float a = atan2f(2.f * tanf(fov / 2.f), 1080.f);
    EXPECT_EQ(c.spreadAngle, a);
    EXPECT_EQ(c.width, 2.f * a);
    EXPECT_EQ(hit.cone.spreadAngle, a);
    EXPECT_EQ(c.m_ta_pa, 0.25f);
    // 3840 x 1080: the integer ratio 3 widens the angle.
    ShaderInputs wide{};
    EXPECT_EQ(IntegratorCpuShared::calcFirstRayCone(&camera, {3840, 1080}, wide).spreadAngle, a * 3.f);

    RayCone cone = c;
    ShaderInputs next{};
    next.cone.m_t = 4.f;
    IntegratorCpuShared::updateRayCone(next, cone, 1.0471976f);
    EXPECT_FLOAT_EQ(cone.spreadAngle, a + 1.0471976f);
    EXPECT_FLOAT_EQ(cone.width, 2.f * a + (a + 1.0471976f) * 4.f);
    EXPECT_EQ(next.cone.width, cone.width);
    EXPECT_EQ(cone.m_t, 2.f);
}
} // namespace
