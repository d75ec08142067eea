// The light table the CPU path tracer reads instead of looking each light up
// per sample: its entries and selection probabilities agree with the direct
// look-ups they stand for, and a list changed without an update is still
// answered.
#include "LightConnectionSupport.h"

#include "ClKernels/ShapeDataFlags.h"
#include "Light/MeshLight.h"
#include "Light/PointLight.h"
#include "World/cpu/LightTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Tarnel;
using namespace Tarnel::RtEmbreePtImpl;
using namespace TarnelTest;

namespace
{
struct LtLights
{
    explicit LtLights(ConnectionScene& s)
    {
        lamp = s.g.desc("lamp", s.g.node(NODE_CLOSURE_EMISSIVE, {{0, s.g.constant(2.f)}}));
        s.quad(10, 0, s.diffuse(0.5f));
        PolygonMesh& emitter = s.quad(0.5f, 5, s.diffuse(0.1f));
        emitter.m_flags = SHAPEDATA_FLAG_VISIBLE_DIFFUSE;
        // On the world's second shape, with an emission material.
        shaped.m_shapeIndex = 1;
        shaped.m_shapeFlags = 0x1234;
        shaped.setMaterialDesc(lamp, 0);
        // Without a shape in the world: its own flags count.
        loose.m_shapeIndex = 7;
        loose.m_shapeFlags = 0x0F0F;
        loose.m_area = 4.f;
    }

    gm::GraphMaterialDesc* lamp = nullptr;
    MeshLight shaped, loose;
    // Of mesh type, but not a mesh light.
    FixedLight impostor{LIGHT_MESH, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, false};
    FixedLight point{LIGHT_POINT, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, true};
};

// A floor and three point lights of powers 1, 4 and 9 in the scene's list,
// in that order.
std::vector<LightBase*> ltPointLights(ConnectionScene& s)
{
    s.quad(10, 0, s.diffuse(0.5f));
    std::vector<LightBase*> lights;
    for (float power : {1.f, 4.f, 9.f})
    {
        auto* light = new PointLight({power, power, power, 0});
        s.scene.pushBack(light);
        light->removeReference();
        lights.push_back(light);
    }
    return lights;
}
} // namespace

TEST(LightTable, EntriesMatchTheLightsTheyDescribe)
{
    ConnectionScene s;
    LtLights l(s);
    s.vertex(); // compiles the materials and the world
    s.lights({&l.shaped, &l.loose, &l.impostor, &l.point});
    const LightTable& table = s.w.rt.m_lightTable;

    const LightTable::Entry shaped = table.light(0, &l.shaped, &s.w.world);
    EXPECT_EQ(shaped.mesh, &l.shaped);
    EXPECT_EQ(shaped.shapeFlags, uint32_t(SHAPEDATA_FLAG_VISIBLE_DIFFUSE));
    EXPECT_EQ(shaped.emissionMaterial, s.g.graphs.indexOf(l.lamp));
    EXPECT_NE(shaped.emissionMaterial, 0u);

    const LightTable::Entry loose = table.light(1, &l.loose, &s.w.world);
    EXPECT_EQ(loose.mesh, &l.loose);
    EXPECT_EQ(loose.shapeFlags, 0x0F0Fu);
    EXPECT_EQ(loose.emissionMaterial, 0u);
    // The inverse area the connection's density takes; 0 for a face of no area.
    EXPECT_EQ(loose.invArea, 0.25f);
    EXPECT_EQ(shaped.invArea, 0.f);

    for (uint64_t i : {2u, 3u})
    {
        const LightBase* light = s.w.rt.m_lights[i];
        EXPECT_EQ(table.light(i, light, &s.w.world).mesh, nullptr) << i;
    }

    // An index past the table (a list grown without an update) is looked up again.
    s.w.rt.m_lights.pushBack(&l.shaped);
    const LightTable::Entry again = table.light(4, &l.shaped, &s.w.world);
    EXPECT_EQ(again.mesh, &l.shaped);
    EXPECT_EQ(again.shapeFlags, shaped.shapeFlags);
    EXPECT_EQ(again.emissionMaterial, shaped.emissionMaterial);
}

TEST(LightTable, EnvironmentSelectionIsTheSamplersProbability)
{
    // A missed ray knows its light, not its place in the scene's list: the
    // background and environment lights are answered by the light itself,
    // as the sampler would, and no other light nor another sampler is.
    for (uint32_t kind : {0u, 1u, 2u, 3u})
    {
        SCOPED_TRACE(kind);
        ConnectionScene s;
        std::vector<LightBase*> lights = ltPointLights(s);
        s.scene.setEnvLight(lights[1], 0xFFFFFFFFu);
        s.scene.setBackground(lights[2]);
        s.lights({lights[0], lights[1], lights[2]}, kind);
        const ELightSamplerBase& sampler = *s.w.rt.m_lightSampler;
        const LightTable& table = s.w.rt.m_lightTable;
        for (const LightBase* light : {lights[1], lights[2]})
            EXPECT_EQ(table.environmentSelection(&sampler, light),
                      sampler.calcLightSelectionProbability(light, sampler.getLightSetIndex(light)));
        EXPECT_LT(table.environmentSelection(&sampler, lights[0]), 0.f);
        EXPECT_LT(table.environmentSelection(&sampler, nullptr), 0.f);
        const std::unique_ptr<ELightSamplerBase> other(ELightSamplerBase::create(kind));
        EXPECT_LT(table.environmentSelection(other.get(), lights[1]), 0.f);
    }
}

TEST(LightTable, SceneLightSelectionIsTheSamplersProbability)
{
    for (uint32_t kind : {0u, 1u, 2u, 3u})
    {
        SCOPED_TRACE(kind);
        ConnectionScene s;
        std::vector<LightBase*> lights = ltPointLights(s);
        auto* directional = new FixedLight(LIGHT_DIRECTIONAL, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, true);
        s.scene.pushBack(directional);
        directional->removeReference();
        lights.push_back(directional);
        ASSERT_EQ(s.scene.getLights().getSize(), lights.size());
        // The sampler knows all but the first scene light: that one is never picked.
        s.lights({lights[1], lights[2], lights[3]}, kind);

        const ELightSamplerBase& sampler = *s.w.rt.m_lightSampler;
        const LightTable& table = s.w.rt.m_lightTable;
        for (size_t i = 0; i < lights.size(); ++i)
            EXPECT_EQ(table.sceneLightSelection(int64_t(i)),
                      sampler.calcLightSelectionProbability(lights[i], sampler.getLightSetIndex(lights[i])))
                << i;
        // The shadow rays per connection are the sampler's; another sampler
        // than the one the table was made with is asked itself.
        EXPECT_EQ(table.shadowRayCasts(sampler), sampler.getNShadowRayCasts());
        const std::unique_ptr<ELightSamplerBase> other(ELightSamplerBase::create(kind));
        other->updateLight(&s.scene, nullptr, 0, 10.f);
        EXPECT_EQ(table.shadowRayCasts(*other), other->getNShadowRayCasts());
        // The split samplers cast one ray per non-empty set: two here (the
        // point lights and the directional one), none without lights.
        if (kind >= 2)
        {
            EXPECT_EQ(table.shadowRayCasts(sampler), 2);
            EXPECT_EQ(table.shadowRayCasts(*other), 0);
        }
        // The directional light, alone in its set (set index 0 of the split
        // samplers), is picked by the table as the sampler would pick it.
        for (int set = 0; set < 3; ++set)
        {
            int tableIndex = -1, samplerIndex = -1;
            float tablePdf = 0.f, samplerPdf = 0.f;
            const bool fixed = table.fixedPick(sampler, set, tableIndex, tablePdf);
            EXPECT_EQ(fixed, kind >= 2 && set == 0) << set;
            EXPECT_EQ(fixed, sampler.getFixedPick(set, samplerIndex, samplerPdf)) << set;
            if (fixed)
            {
                EXPECT_EQ(tableIndex, 2);
                EXPECT_EQ(tableIndex, samplerIndex);
                EXPECT_EQ(tablePdf, samplerPdf);
            }
        }
        EXPECT_GT(table.sceneLightSelection(2), 0.f);
        EXPECT_LT(table.sceneLightSelection(-1), 0.f);
        EXPECT_LT(table.sceneLightSelection(int64_t(lights.size())), 0.f);
    }
}

TEST(LightTable, EnvironmentLightsAreTheScenesSlots)
{
    ConnectionScene s;
    EXPECT_EQ(EnvironmentLights(nullptr).m_environment, nullptr);
    auto* base = new FixedLight(LIGHT_IBL, {1, 1, 1, 0}, {0, 0, 1, 0}, 1.f, false);
    auto* reflection = new FixedLight(LIGHT_IBL, {2, 2, 2, 0}, {0, 0, 1, 0}, 1.f, false);
    auto* transparency = new FixedLight(LIGHT_IBL, {3, 3, 3, 0}, {0, 0, 1, 0}, 1.f, false);
    s.scene.setEnvLight(base, 0xFFFFFFFFu);
    s.scene.setEnvLight(reflection, BRDF_REFLECT);
    s.scene.setEnvLight(transparency, BRDF_TRANSPARENT);
    for (LightBase* light : {base, reflection, transparency}) light->removeReference();
    const EnvironmentLights env(&s.scene);
    EXPECT_EQ(env.m_environment, base);
    EXPECT_EQ(env.m_reflection, reflection);
    EXPECT_EQ(env.m_refraction, nullptr);
    EXPECT_EQ(env.m_transparency, transparency);
    EXPECT_EQ(env.m_background, nullptr);
}
