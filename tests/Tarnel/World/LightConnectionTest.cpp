// Explicit light connection at a shading point on a plane: analytic direct
// light, MIS weights, shadow rays and render mode 255, the pdf threshold,
// a zero closure value dropping only its own light set, mesh-light visibility
// bits, environment overrides, the phase function of media, the shadow
// catcher and the lighting outputs.
#include "ClKernels/ShapeDataFlags.h"
#include "ExpectFloat4.h"
#include "Light/MeshLight.h"
#include "Light/PointLight.h"
#include "LightConnectionSupport.h"
#include "World/cpu/AovOutput.h"

#include <cmath>
#include <string>

using namespace Tarnel;
using namespace Tarnel::RtEmbreePtImpl;
using TarnelTest::ConnectionScene;
using TarnelTest::expectNear;
using TarnelTest::FixedLight;

namespace
{
constexpr float kLcPi = 3.14159265f;

// Relative closeness of every colour lane.
void lcExpectRelative(const float4& got, const float4& want, float tolerance)
{
    EXPECT_NEAR(got.x, want.x, std::fabs(want.x) * tolerance + 1e-7f);
    EXPECT_NEAR(got.y, want.y, std::fabs(want.y) * tolerance + 1e-7f);
    EXPECT_NEAR(got.z, want.z, std::fabs(want.z) * tolerance + 1e-7f);
}
// A unit square face 2 above the origin, facing down.
void lcUnitFaceAbove(MeshLight& light)
{
    light.m_faceType = MeshLight::FACE_QUAD;
    light.m_p[0] = {-0.5f, -0.5f, 2, 0}, light.m_p[1] = {-0.5f, 0.5f, 2, 0};
    light.m_p[2] = {0.5f, 0.5f, 2, 0}, light.m_p[3] = {0.5f, -0.5f, 2, 0};
    light.m_uv[0] = {0, 0}, light.m_uv[1] = {0, 1}, light.m_uv[2] = {1, 1}, light.m_uv[3] = {1, 0};
    light.m_normal = {0, 0, -1, 0};
    light.m_area = 1.f;
}
} // namespace

TEST(LightConnection, PointLightOnDiffusePlaneAndShadowRays)
{
    const float4 intensity = {2, 3, 4, 0};
    const float4 position = {1, 0, 2, 0};
    const float d2 = 5.f, cosine = 2.f / std::sqrt(5.f), albedo = 0.5f;
    const float4 lit = intensity * (albedo / kLcPi * cosine / d2);
    const struct
    {
        const char* name;
        bool blocker;
        uint32_t stage;
        bool scattered;
        float4 expected;
    } cases[] = {
        {"open sky", false, 0xFFFF, false, lit},
        {"blocked", true, 0xFFFF, false, {0, 0, 0, 0}},
        {"mode 255 casts no shadow ray", true, 255, false, lit},
        {"mode 255 still traces after a scatter event", true, 255, true, {0, 0, 0, 0}},
    };
    // Each case both by the walk through the surfaces and, as in scenes
    // whose occluders are all opaque, by the occlusion query alone.
    for (const auto& c : cases)
        for (const bool query : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (query ? ", occlusion query" : ", walk"));
            ConnectionScene s;
            s.quad(10, 0, s.diffuse(albedo));
            if (c.blocker) s.quad(1, 1, s.g.desc("wall", s.g.node(NODE_CLOSURE_DIFFUSE, {{0, s.g.constant(1.f)}})));
            PointLight light(intensity);
            light.m_translation = position;
            s.lights({&light});
            s.w.rt.m_opaqueShadows = query;
            s.options.m_stage = c.stage;
            CurrentHitInfo hit = s.vertex();
            hit.m_segmentScattered = c.scattered;
            float4 colour = {0, 0, 0, 0};
            int closureType = -1;
            const RtEmbreeImpl::ERay ray = RtEmbreeImpl::setRay({0, 0, 5, 0}, {0, 0, -1, 0}, 0.f, 1e30f, 0.f);
            explicitConnection(&s.w.rt, &s.w.world, nullptr, s.options, ray, {1, 1, 1, 1}, s.inputs(), &s.rng, hit,
                               SAMPLING_MIS, closureType, colour, 0, false);
            lcExpectRelative(colour, c.expected, 1e-3f);
            EXPECT_EQ(colour.w, 0.f);
            EXPECT_EQ(closureType, int(BRDF_LAMBERT));
        }
}

TEST(LightConnection, MisWeightsAndPdfThreshold)
{
    // Straight above at normal incidence the Lambert density is 1/pi, so a
    // light density of 1/pi meets it: weight 0.5 unless the light is singular.
    // Below the threshold a sample goes on with probability pdf / threshold
    // and is divided by it; the scene's generator always draws 0.5.
    const struct
    {
        const char* name;
        float pdf;
        bool singular;
        float threshold;
        float misOverPlain; // colour with MIS over colour without
        bool contributes;
        float survival = 1.f;
    } cases[] = {
        {"singular light weighs 1", 1.f / kLcPi, true, 0.005f, 1.f, true},
        {"equal densities weigh 0.5", 1.f / kLcPi, false, 0.005f, 0.5f, true},
        {"density below the threshold goes on and counts 1 / 0.8", 0.004f, false, 0.005f, 0.f, true, 0.8f},
        {"density far below the threshold is dropped by the draw", 0.002f, false, 0.005f, 0.f, false},
        {"density above the threshold is kept", 0.006f, false, 0.005f, 0.f, true},
        {"no threshold keeps it", 0.004f, false, 0.f, 0.f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectionScene s;
        s.quad(10, 0, s.diffuse(0.5f));
        FixedLight light(LIGHT_POINT, {1, 1, 1, 0}, {0, 0, 3, 0}, c.pdf, c.singular);
        s.lights({&light});
        s.options.m_pdfThreshold = c.threshold;
        const CurrentHitInfo hit = s.vertex();
        const float4 plain = s.connect(hit, SAMPLING_LIGHT);
        const float4 mis = s.connect(hit, SAMPLING_MIS);
        if (!c.contributes)
        {
            expectNear(plain, {0, 0, 0, 0});
            expectNear(mis, {0, 0, 0, 0});
            continue;
        }
        // Without MIS: Le * (rho/pi) * cos / pdf.
        lcExpectRelative(plain, float4{1, 1, 1, 0} * (0.5f / kLcPi / c.pdf / c.survival), 1e-4f);
        if (c.misOverPlain > 0.f) lcExpectRelative(mis, plain * c.misOverPlain, 1e-4f);
    }
}

TEST(LightConnection, ZeroClosureValueDropsOnlyItsOwnLightSet)
{
    // The split sampler connects to the environment set first, then to the
    // local set. A glossy closure is 0 toward an environment sample below
    // the surface: that sample is dropped, and the point light of the local
    // set still gives what it gives alone.
    float4 alone = {0, 0, 0, 0};
    for (bool withEnvironment : {false, true})
    {
        SCOPED_TRACE(withEnvironment ? "environment below" : "point light alone");
        ConnectionScene s;
        s.quad(10, 0, s.g.desc("glossy", s.g.node(NODE_CLOSURE_MICROFACET, {{0, s.g.constant(1.f)},
                                                                             {2, s.g.constant(1.5f)},
                                                                             {3, s.g.constant(0.4f)}})));
        PointLight point({4, 4, 4, 0});
        point.m_translation = {0, 0, 2, 0};
        if (withEnvironment)
        {
            // The sampler's environment set is the scene's environment light;
            // the scene holds the one reference to it.
            auto* environment = new FixedLight(LIGHT_IBL, {1, 1, 1, 0}, {0, 0, -1, 0}, 1.f, false);
            s.scene.setEnvLight(environment, 0xFFFFFFFFu);
            environment->removeReference();
            s.lights({environment, &point}, LIGHT_SAMPLER_SPLIT_RANDOM);
            ASSERT_EQ(s.w.rt.m_lightSampler->getNShadowRayCasts(), 2);
        }
        else
            s.lights({&point}, LIGHT_SAMPLER_SPLIT_RANDOM);
        const float4 colour = s.connect(s.vertex(), SAMPLING_LIGHT);
        if (withEnvironment)
            lcExpectRelative(colour, alone, 1e-5f);
        else
        {
            EXPECT_GT(colour.x, 0.f);
            alone = colour;
        }
    }
}

TEST(LightConnection, MeshLightVisibilityBitsFilterByClosureKind)
{
    const struct
    {
        const char* name;
        uint32_t flags;
        bool contributes;
    } cases[] = {
        {"visible to diffuse", 0xFFFF, true},
        {"diffuse bit clear", 0xFFFF & ~uint32_t(SHAPEDATA_FLAG_VISIBLE_DIFFUSE), false},
        {"only the diffuse bit", SHAPEDATA_FLAG_VISIBLE_DIFFUSE, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectionScene s;
        s.quad(10, 0, s.diffuse(0.5f));
        // An emitter shape far off the shadow ray's way; only its word counts.
        PolygonMesh& emitter = s.quad(0.5f, 50, s.diffuse(0.1f));
        emitter.m_flags = c.flags;
        MeshLight light;
        lcUnitFaceAbove(light);
        light.m_intensity = {1, 1, 1, 0};
        light.m_shapeIndex = 1;
        s.lights({&light});
        const float4 colour = s.connect(s.vertex());
        if (c.contributes)
            EXPECT_GT(colour.x, 0.f);
        else
            expectNear(colour, {0, 0, 0, 0});
    }
}

TEST(LightConnection, EnvironmentOverridesForReflectionClosures)
{
    // An image-based light is replaced by the scene's reflection override
    // for a glossy reflection; a diffuse vertex keeps the light itself.
    for (bool glossy : {false, true})
    {
        SCOPED_TRACE(glossy ? "glossy reflection" : "diffuse");
        ConnectionScene s;
        gm::GraphMaterialDesc* material =
            glossy ? s.g.desc("glossy", s.g.node(NODE_CLOSURE_MICROFACET,
                                                 {{0, s.g.constant(1.f)}, {2, s.g.constant(1.5f)}, {3, s.g.constant(0.4f)}}))
                   : s.diffuse(0.5f);
        s.quad(10, 0, material);
        FixedLight environment(LIGHT_IBL, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, false);
        // The scene holds the one reference to its override and frees it.
        auto* reflection = new FixedLight(LIGHT_IBL, {3, 3, 3, 0}, {0, 0, 1, 0}, 1.f, false);
        s.lights({&environment});
        const CurrentHitInfo hit = s.vertex();
        EXPECT_EQ(gm::brdfIsGlossyReflection(uint32_t(hit.m_closure.m_type)), glossy);
        const float4 own = s.connect(hit, SAMPLING_LIGHT);
        ASSERT_GT(own.x, 0.f);
        s.scene.setEnvLight(reflection, BRDF_REFLECT);
        reflection->removeReference();
        const float4 overridden = s.connect(hit, SAMPLING_LIGHT);
        s.scene.setEnvLight(nullptr, BRDF_REFLECT);
        lcExpectRelative(overridden, own * (glossy ? 3.f : 1.f), 1e-5f);
    }
}

TEST(LightConnection, VolumeVertexUsesHenyeyGreenstein)
{
    EXPECT_FLOAT_EQ(henyeyGreenstein(0.f, 0.3f), 0.07957747f);
    EXPECT_EQ(henyeyGreenstein(1.f, 0.7f), henyeyGreenstein(0.999f, 0.7f));
    EXPECT_EQ(henyeyGreenstein(-4.f, -0.2f), henyeyGreenstein(-0.999f, -0.2f));
    // A light straight ahead of the ray: c = (-in).out = -1, forward scattering.
    for (float g : {0.f, 0.5f, -0.5f, 1.f})
    {
        SCOPED_TRACE(g);
        ConnectionScene s;
        s.quad(10, -5, s.diffuse(0.5f)); // the plane lies behind the scatter point
        PointLight light({4, 4, 4, 0});
        light.m_translation = {0, 0, -2, 0};
        s.lights({&light});
        CurrentHitInfo hit = s.vertex();
        hit.m_shape = nullptr;
        hit.m_closure.m_type = BRDF_VOLUME;
        hit.m_segmentScattered = true;
        hit.m_volumeG = {g, 0, 0, 0};
        const float expected = 4.f / 4.f * henyeyGreenstein(g, -1.f);
        lcExpectRelative(s.connect(hit), {expected, expected, expected, 0}, 1e-3f);
    }
}

TEST(LightConnection, ShadowCatcherOutput)
{
    const float le = 4.f / 4.f; // intensity 4 at distance 2
    const struct
    {
        const char* name;
        bool catcher, blocked, aovOn;
        float4 expected;
    } cases[] = {
        {"lit catcher", true, false, true, {le, le, 1, 0}},
        {"shadowed catcher", true, true, true, {0, le, 1, 0}},
        {"other shape", false, false, true, {0, 0, 0, 1}},
        {"catcher output not asked for", true, false, false, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectionScene s;
        PolygonMesh& plane = s.quad(10, 0, s.diffuse(0.5f));
        if (c.catcher) plane.m_flags |= SHAPEDATA_FLAG_SHADOW_CATCHER;
        if (c.blocked) s.quad(1, 1, s.diffuse(1.f));
        PointLight light({4, 4, 4, 0});
        light.m_translation = {0, 0, 2, 0};
        s.lights({&light});
        auto* catcher = s.output(AOV_SHADOW_CATCHER);
        s.connect(s.vertex(), SAMPLING_MIS, {1, 1, 1, 1}, c.aovOn);
        lcExpectRelative(ConnectionScene::pixel(catcher), c.expected, 1e-3f);
        EXPECT_NEAR(ConnectionScene::pixel(catcher).w, c.expected.w, 1e-6f);
    }
}

TEST(LightConnection, LightingOutputsClampAndLightGroups)
{
    const float lit = 4.f / 4.f * 0.5f / kLcPi;
    const struct
    {
        const char* name;
        int opaqueDepth;
        int lightGroup;
        float clamp;
        float expected;
    } cases[] = {
        {"direct, group 2", 0, 2, 0.01f, lit}, // no clamp at the first hit
        {"indirect, clamped", 1, 2, 0.01f, 0.01f},
        {"group 5 has no output", 0, 5, 1e30f, lit},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectionScene s;
        s.quad(10, 0, s.diffuse(0.5f));
        PointLight light({4, 4, 4, 0});
        light.m_translation = {0, 0, 2, 0};
        light.m_lightGroup = c.lightGroup;
        s.lights({&light});
        s.options.m_radianceClamp = c.clamp;
        auto* direct = s.output(AOV_DIRECT_ILLUMINATION);
        auto* indirect = s.output(AOV_INDIRECT_ILLUMINATION);
        auto* diffuse = s.output(c.opaqueDepth == 0 ? AOV_DIRECT_DIFFUSE : AOV_INDIRECT_DIFFUSE);
        auto* reflect = s.output(AOV_DIRECT_REFLECT);
        TarnelTest::HostFloat4Buffer* groups[4];
        for (int k = 0; k < 4; ++k) groups[k] = s.output(AOV_LIGHT_GROUP0 + k);
        CurrentHitInfo hit = s.vertex();
        hit.m_opaqueDepth = c.opaqueDepth;
        const float4 colour = s.connect(hit);
        const float4 want = {c.expected, c.expected, c.expected, 0};
        lcExpectRelative(colour, want, 1e-3f);
        lcExpectRelative(ConnectionScene::pixel(c.opaqueDepth == 0 ? direct : indirect), want, 1e-3f);
        expectNear(ConnectionScene::pixel(c.opaqueDepth == 0 ? indirect : direct), {0, 0, 0, 0});
        lcExpectRelative(ConnectionScene::pixel(diffuse), want, 1e-3f);
        expectNear(ConnectionScene::pixel(reflect), {0, 0, 0, 0});
        for (int k = 0; k < 4; ++k)
            lcExpectRelative(ConnectionScene::pixel(groups[k]), k == c.lightGroup ? want : float4{0, 0, 0, 0}, 1e-3f);
    }
}

TEST(LightConnection, EmissionMaterialOfMeshLights)
{
    // A mesh light whose face carries an emission material of colour 2
    // lights the vertex like the same face with intensity 2 and no material:
    // the same generator draws the same point on it.
    float4 colours[2];
    for (int withMaterial = 0; withMaterial < 2; ++withMaterial)
    {
        ConnectionScene s;
        s.quad(10, 0, s.diffuse(0.5f));
        gm::GraphMaterialDesc* lamp = s.g.desc("lamp", s.g.node(NODE_CLOSURE_EMISSIVE, {{0, s.g.constant(2.f)}}));
        MeshLight light;
        lcUnitFaceAbove(light);
        light.m_intensity = withMaterial ? float4{0, 0, 0, 0} : float4{2, 2, 2, 0};
        if (withMaterial) light.setMaterialDesc(lamp, 0);
        s.rng = closuretest::ListRng({0.3f, 0.6f});
        s.lights({&light});
        colours[withMaterial] = s.connect(s.vertex(), SAMPLING_LIGHT);

        if (withMaterial)
        {
            // A path reaching the face (the inputs describe the hit): the
            // material's emission, or false with the radiance untouched when
            // the material emits nothing.
            ShaderInputs in = s.inputs();
            float4 radiance = {-1, -1, -1, -1};
            EXPECT_TRUE(evalEmissive(radiance, in.m_p, in, &light, &s.w.rt, &s.w.world, nullptr, &s.rng));
            expectNear(radiance, {2, 2, 2, 0});
            light.setMaterialDesc(s.quads.front().getMaterial(0), 0);
            radiance = {-1, -1, -1, -1};
            EXPECT_FALSE(evalEmissive(radiance, in.m_p, in, &light, &s.w.rt, &s.w.world, nullptr, &s.rng));
            expectNear(radiance, {-1, -1, -1, -1});
        }
    }
    ASSERT_GT(colours[0].x, 0.f);
    lcExpectRelative(colours[1], colours[0], 1e-3f);
}

TEST(LightConnection, TransmittingAndPassThroughClosures)
{
    const float through = 4.f / 4.f * 0.5f / kLcPi; // a light 2 away, diffuse transmission 0.5
    const struct
    {
        const char* name;
        uint32_t node;
        float lightZ;
        float4 expected;
    } cases[] = {
        // The shadow ray leaves from below the plane, which it would
        // otherwise meet itself.
        {"light behind a diffuse transmitter", NODE_CLOSURE_DIFFUSE_REFRACTION, -2, {through, through, through, 0}},
        {"light on the viewer's side of it", NODE_CLOSURE_DIFFUSE_REFRACTION, 2, {0, 0, 0, 0}},
        // Pass-through: the closure value times the throughput (its w is 0).
        {"pass-through", NODE_CLOSURE_PASSTHROUGH, 2, {0.6f, 0.6f, 0.6f, 0}},
    };
    // The shadow ray from below the plane, by the walk and by the occlusion
    // query alone.
    for (const auto& c : cases)
        for (const bool query : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (query ? ", occlusion query" : ", walk"));
            ConnectionScene s;
            const float value = c.node == NODE_CLOSURE_PASSTHROUGH ? 0.3f : 0.5f;
            s.quad(10, 0, s.g.desc("m", s.g.node(c.node, {{0, s.g.constant(value)}})));
            PointLight light({4, 4, 4, 0});
            light.m_translation = {0, 0, c.lightZ, 0};
            s.lights({&light});
            s.w.rt.m_opaqueShadows = query;
            const float4 colour = s.connect(s.vertex(), SAMPLING_MIS, {2, 2, 2, 1});
            const float4 want = c.node == NODE_CLOSURE_PASSTHROUGH ? c.expected : c.expected * 2.f;
            lcExpectRelative(colour, want, 1e-3f);
            EXPECT_NEAR(colour.w, want.w, 1e-6f);
        }
}

TEST(LightConnection, OneLightSetConnectsAsItsSamplerPicks)
{
    // The light table picks the only light of a set without asking the
    // sampler, but still takes the sampler's draw: the point sampled on the
    // face, and so the colour, is what the sampler's own pick gives.
    for (uint32_t kind : {0u, 1u, 2u, 3u})
    {
        SCOPED_TRACE(kind);
        float4 colours[2];
        for (int viaSampler = 0; viaSampler < 2; ++viaSampler)
        {
            ConnectionScene s;
            s.quad(10, 0, s.diffuse(0.5f));
            gm::GraphMaterialDesc* lamp = s.g.desc("lamp", s.g.node(NODE_CLOSURE_EMISSIVE, {{0, s.g.constant(2.f)}}));
            MeshLight light;
            lcUnitFaceAbove(light);
            light.setMaterialDesc(lamp, 0);
            s.rng = closuretest::ListRng({0.9f, 0.15f, 0.7f, 0.4f});
            s.lights({&light}, kind);
            const CurrentHitInfo hit = s.vertex();
            s.w.rt.m_lightTable.update(s.w.rt, &s.w.world);
            int index = -1;
            float pdf = 0.f;
            EXPECT_TRUE(s.w.rt.m_lightTable.fixedPick(*s.w.rt.m_lightSampler, 0, index, pdf));
            EXPECT_EQ(index, 0);
            EXPECT_EQ(pdf, 1.f);
            if (viaSampler)
            {
                // A sampler the table was not made with is asked itself.
                s.w.rt.m_lightSampler.reset(ELightSamplerBase::create(kind));
                s.w.rt.m_lightSampler->updateLight(&s.scene, s.w.rt.m_lights.getPtr(), 1, 10.f);
                EXPECT_FALSE(s.w.rt.m_lightTable.fixedPick(*s.w.rt.m_lightSampler, 0, index, pdf));
            }
            float4 colour = {0, 0, 0, 0};
            int closureType = -1;
            const RtEmbreeImpl::ERay ray = RtEmbreeImpl::setRay({0, 0, 5, 0}, {0, 0, -1, 0}, 0.f, 1e30f, 0.f);
            explicitConnection(&s.w.rt, &s.w.world, nullptr, s.options, ray, {1, 1, 1, 1}, s.inputs(), &s.rng, hit,
                               SAMPLING_LIGHT, closureType, colour, 0, false);
            colours[viaSampler] = colour;
        }
        ASSERT_GT(colours[0].x, 0.f);
        EXPECT_EQ(colours[0].x, colours[1].x);
        EXPECT_EQ(colours[0].y, colours[1].y);
        EXPECT_EQ(colours[0].z, colours[1].z);
    }
}
