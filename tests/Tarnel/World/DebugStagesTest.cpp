// Debug views of the path tracer on a one-quad scene: the value each stage
// adds, which stages end the path with and without a hit, the wireframe's
// edges, the level-of-detail ramp and the ambient-occlusion probe.
#include "EmbreeWorldSupport.h"
#include "ExpectFloat4.h"
#include "Material/closures/ShaderInputs.h"
#include "EngineBase/Option.h"
#include "Light/LightTestSupport.h"
#include "Shape/MeshTestSupport.h"
#include "World/cpu/DebugStages.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace Tarnel;
using namespace Tarnel::RtEmbreeImpl;
using namespace Tarnel::RtEmbreePtImpl;
using TarnelTest::EmbreeWorld;
using TarnelTest::expectNear;

namespace
{
// The unit quad in z = 0 (front +z, uvs 0..1), and a camera looking down -z from z = 1
// whose differential rays meet the plane 0.01 apart.
struct DbgStageScene
{
    DbgStageScene()
    {
        TarnelTest::makeUnitQuad(quad);
        TarnelTest::setUv2(quad, {0, 0, 1, 0, 1, 1, 0, 1}, 0);
        w.add(&quad);
        w.commit();
    }

    // Runs a stage at the hit of the ray straight down at (x, y); the pixel
    // starts at (0, 0, 0, 3).
    bool run(uint32_t stage, float x, float y, const ShaderInputs& in, float4& pixel, bool hit = true)
    {
        const float4 origin = {x, y, 1, 0};
        ERay ray = w.trace(origin, {0, 0, -1, 0});
        EXPECT_EQ(hasHit(ray), hit);
        Option o;
        o.m_stage = stage;
        pixel = {0, 0, 0, 3};
        return processNonGI(&w.rt, ray, &w.world, in, in.m_n, in.m_ng, {x, y, 0, 0}, rng, {8, 8}, pixel, o, hit,
                            0.f, origin, {0.01f, 0, -1, 0}, origin, {0, 0.01f, -1, 0});
    }

    EmbreeWorld w;
    PolygonMesh quad;
    TarnelTest::SequenceRng rng{{0.72f, 0.34f, 0.95f, 0.13f, 0.51f, 0.27f, 0.86f, 0.08f, 0.63f}};
};

ShaderInputs dbgStageInputs()
{
    ShaderInputs in{};
    in.m_p = {0.25f, 0.6f, 0, 0};
    in.m_n = {0.6f, 0, 0.8f, 1};
    in.m_ng = {0, 0, 1, 0};
    in.m_inVec = {0.3f, -0.2f, -0.93f, 0};
    in.m_uv = {1.25f, -0.25f, 0};
    in.m_dpdu = {1, 0, 0, 0};
    in.m_dpdv = {0, -1, 0, 0};
    return in;
}
} // namespace

TEST(DebugStages, ValueOfEachStageOnAHit)
{
    DbgStageScene s;
    s.w.world.m_colorTable.setSize(4);
    s.w.world.m_colorTable[0] = half4{half(0.25f), half(0.5f), half(0.75f), half(1.f)};
    const ShaderInputs in = dbgStageInputs();
    struct Case
    {
        uint32_t stage;
        float4 added;
    };
    const Case cases[] = {
        {1, {0.3f, -0.2f, 0, 0}},         // z untouched
        {2, {0.25f, 0.6f, 0, 0}},         // the position passed in
        {3, {0.8f, 0.5f, 0.9f, 0}},       // (n + 1) / 2
        {4, {0.25f, 0.75f, 0, 0}},        // fractions of (1.25, -0.25)
        {5, {0.25f, 0.5f, 0.75f, 0}},     // colour of material index 0
        {6, {1, 1, 1, 0}},                // far from every edge
        {8, {1, 0.5f, 0.5f, 0}},          // tangent
        {9, {0.5f, 0, 0.5f, 0}},          // bitangent
        {0x10000, {1, 1, 1, 0}},          // nothing above the quad
    };
    for (const Case& k : cases)
    {
        float4 pixel;
        EXPECT_TRUE(s.run(k.stage, 0.25f, 0.6f, in, pixel)) << k.stage;
        expectNear(pixel, float4{0, 0, 0, 3} + k.added, 1e-6f);
    }
    // Lighting stages add nothing and let the path go on.
    for (uint32_t stage : {0u, 10u, 255u, 256u, 257u, 258u, 0xFFFFu})
    {
        float4 pixel;
        EXPECT_FALSE(s.run(stage, 0.25f, 0.6f, in, pixel)) << stage;
        expectNear(pixel, {0, 0, 0, 3}, 0.f);
    }
}

// The bounce loop asks about surface hits only in the debug stages: a hit
// ends the path exactly there.
TEST(DebugStages, AHitEndsThePathInTheDebugStagesAndNowhereElse)
{
    DbgStageScene s;
    const ShaderInputs in = dbgStageInputs();
    std::vector<uint32_t> stages = {0xFFFFu, 0x10000u, 0x10001u, 0xFFFFFFFFu};
    for (uint32_t stage = 0; stage < 300; ++stage) stages.push_back(stage);
    for (const uint32_t stage : stages)
    {
        float4 pixel;
        EXPECT_EQ(s.run(stage, 0.25f, 0.6f, in, pixel), isDebugStage(stage)) << stage;
    }
}

TEST(DebugStages, MissEndsDebugViewsAndLetsLightingStagesReachTheEnvironment)
{
    DbgStageScene s;
    const ShaderInputs in = dbgStageInputs();
    struct Case
    {
        uint32_t stage;
        bool ends;
    };
    const Case cases[] = {{1, true},   {5, true},    {9, true},    {254, true},    {0x10000, true},
                          {255, false}, {256, false}, {258, false}, {0xFFFF, false}};
    for (const Case& k : cases)
    {
        float4 pixel;
        EXPECT_EQ(s.run(k.stage, 3.f, 3.f, in, pixel, false), k.ends) << k.stage;
        expectNear(pixel, {0, 0, 0, 3}, 0.f);
    }
}

TEST(DebugStages, ZeroTangentsAddNothing)
{
    DbgStageScene s;
    ShaderInputs in = dbgStageInputs();
    in.m_dpdu = in.m_dpdv = {0, 0, 0, 0};
    for (uint32_t stage : {8u, 9u})
    {
        float4 pixel;
        EXPECT_TRUE(s.run(stage, 0.25f, 0.6f, in, pixel));
        expectNear(pixel, {0, 0, 0, 3}, 0.f);
    }
}

TEST(DebugStages, WireframeDrawsQuadEdgesButNotTheDiagonal)
{
    DbgStageScene s;
    ShaderInputs in = dbgStageInputs();
    struct Case
    {
        float x, y, w;
    };
    // The footprint is 0.01: a point 0.004 from an edge is 0.4 grey.
    const Case cases[] = {{0.004f, 0.5f, 0.4f}, {0.9f, 0.004f, 0.4f}, {0.996f, 0.5f, 0.4f},
                          {0.5f, 0.997f, 0.3f}, {0.5f, 0.5f, 1.f},    {0.3f, 0.3f, 1.f},
                          {0.f, 0.f, 0.f}};
    for (const Case& k : cases)
    {
        float4 pixel;
        in.m_p = {k.x, k.y, 0, 0};
        EXPECT_TRUE(s.run(STAGE_WIREFRAME, k.x, k.y, in, pixel));
        expectNear(pixel, {k.w, k.w, k.w, 3}, 1e-3f);
    }
}

TEST(DebugStages, TextureLodRamp)
{
    struct Case
    {
        float D;
        float4 colour;
    };
    const Case cases[] = {{-3.f, {1, 0, 0, 0}},  {0.f, {1, 0, 0, 0}},  {std::nanf(""), {1, 0, 0, 0}},
                          {1.75f, {1, 1, 0, 0}}, {3.5f, {0, 1, 0, 0}}, {5.25f, {0, 1, 1, 0}},
                          {7.f, {0, 0, 1, 0}},   {9.f, {0, 0, 1, 0}}};
    for (const Case& k : cases) expectNear(textureLodColor(k.D), k.colour, 1e-6f);

    // On the unit quad with uvs 0..1 a 0.01 footprint is 10.24 texels of a
    // 1024 texture: D = log2(10.24).
    DbgStageScene s;
    float4 pixel;
    EXPECT_TRUE(s.run(STAGE_TEXTURE_LOD, 0.25f, 0.6f, dbgStageInputs(), pixel));
    expectNear(pixel, float4{0, 0, 0, 3} + textureLodColor(std::log2(10.24f)), 1e-3f);
    EXPECT_GT(pixel.y, 0.9f); // between yellow and green
}

TEST(DebugStages, AmbientOcclusionProbesTheSideTheRayCameFrom)
{
    DbgStageScene s;
    // A large roof at z = 0.5 above the quad's front.
    PolygonMesh roof;
    TarnelTest::makeUnitQuad(roof);
    roof.m_scale = {100, 100, 1, 1};
    roof.m_translation = {-50, -50, 0.5f, 0};
    s.w.add(&roof);
    s.w.commit();
    ShaderInputs front = dbgStageInputs();
    front.m_n = {0, 0, 1, 1};
    // Every probe from the front hits the roof; the ray itself comes from
    // z = 1 only for the trace, the inputs decide the side.
    int escaped = 0;
    for (int i = 0; i < 16; ++i)
    {
        float4 pixel;
        ERay ray = s.w.trace({0.25f, 0.6f, 0.2f, 0}, {0, 0, -1, 0});
        Option o;
        o.m_stage = STAGE_AMBIENT_OCCLUSION;
        pixel = {0, 0, 0, 0};
        EXPECT_TRUE(processNonGI(&s.w.rt, ray, &s.w.world, front, front.m_n, front.m_ng, {0.25f, 0.6f, 0, 0}, s.rng,
                                 {1, 1}, pixel, o, true, 0.f, {}, {}, {}, {}));
        escaped += pixel.x > 0.f;
        // Seen from behind (the ray runs along +z), the probes go to -z and escape.
        ShaderInputs back = front;
        back.m_inVec = {0, 0, 1, 0};
        pixel = {0, 0, 0, 0};
        processNonGI(&s.w.rt, ray, &s.w.world, back, back.m_n, back.m_ng, {0.25f, 0.6f, 0, 0}, s.rng, {1, 1}, pixel,
                     o, true, 0.f, {}, {}, {}, {});
        expectNear(pixel, {1, 1, 1, 0}, 0.f);
    }
    EXPECT_EQ(escaped, 0);
    // Probes shorter than the roof's height all escape.
    Option o;
    o.m_stage = STAGE_AMBIENT_OCCLUSION;
    o.m_aoRayLength = 0.4f;
    ERay ray = s.w.trace({0.25f, 0.6f, 0.2f, 0}, {0, 0, -1, 0});
    float4 pixel = {0, 0, 0, 0};
    processNonGI(&s.w.rt, ray, &s.w.world, front, front.m_n, front.m_ng, {0.25f, 0.6f, 0, 0}, s.rng, {1, 1}, pixel,
                 o, true, 0.f, {}, {}, {}, {});
    expectNear(pixel, {1, 1, 1, 0}, 0.f);
}
