// The CPU path tracer against images with known answers: the furnace (a
// diffuse sphere under a uniform environment), emitters seen directly,
// directional, sphere and disk lights over a diffuse floor, and the
// determinism of fixed sample indices across runs and worker counts; the
// path's draws taken out of order or skipped.
#include "Integrator/PathSceneFixture.h"

#include "Core/IntegratorRegistry.h"
#include "Integrator/IntegratorCpu/IntegratorCpuPathState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
using namespace pathscenetest;

// Pixels whose centre ray hits a sphere of radius r at distance d seen with
// the vertical field of view fov (radians), well inside its outline.
auto insideSphere(float r, float d, float fov)
{
    return [=](int i, int j) {
        const float t = std::tan(0.5f * fov);
        const float x = ((float(i) + 0.5f) / PathScene::kSize - 0.5f) * 2.f * t;
        const float y = ((float(j) + 0.5f) / PathScene::kSize - 0.5f) * 2.f * t;
        return std::sqrt(x * x + y * y) < 0.8f * r / d;
    };
}

// A light connection takes four dimensions (one, two pairs, one) and reads
// only some: each number drawn out of order must be the one its dimension
// gives in turn, and the skip must leave the generator where the four draws
// would, for the inline 8 strata and another count.
TEST(NextCpuPath, DeferredAndSkippedDrawsFollowTheGeneratorsSequence)
{
    using TarnelNext::CpuPathDraws;
    for (const unsigned m : {8u, 5u})
        for (const Tarnel::uint2 seed :
             {Tarnel::uint2{0u, 0u}, Tarnel::uint2{3u, 0x1234u}, Tarnel::uint2{0u, 0xFFFFu}})
            for (const unsigned sample : {0u, 9u, 63u, 200u})
            {
                SCOPED_TRACE(testing::Message() << "m " << m << " seed " << seed.y << " sample " << sample);
                Tarnel::RandomNumberCmj start(seed, m);
                start.jump(sample);
                (void)start.draw2d();
                Tarnel::RandomNumberCmj inTurn = start;
                const float a = inTurn.draw();
                const float2 b = inTurn.draw2d();
                const float2 c = inTurn.draw2d();
                const float d = inTurn.draw();
                // The run steps the path past itself before any of its
                // numbers is read, as a light connection does.
                Tarnel::RandomNumberCmj skipped = start;
                const CpuPathDraws draws(skipped, 4);
                // Out of order, as a light reads them.
                EXPECT_EQ(draws.draw<3>(), d);
                const float2 c2 = draws.draw2d<2>();
                EXPECT_EQ(c2.x, c.x);
                EXPECT_EQ(c2.y, c.y);
                const float2 b2 = draws.draw2d<1>();
                EXPECT_EQ(b2.x, b.x);
                EXPECT_EQ(b2.y, b.y);
                EXPECT_EQ(draws.draw<0>(), a);
                EXPECT_EQ(skipped.getSeed().x, inTurn.getSeed().x);
                const float2 next = skipped.draw2d(), expected = inTurn.draw2d();
                EXPECT_EQ(next.x, expected.x);
                EXPECT_EQ(next.y, expected.y);
            }
}

// Where the path loop takes a plain diffuse closure's normal as kept without
// decoding it, the flip test leaves it so: shading normals near the margin
// (0.01 in cosine from the surface, on both sides), others anywhere, lengths
// off 1, arriving rays from both sides and grazing, both plain types that
// flip.
TEST(NextCpuPath, DiffuseNormalKeptWithoutDecodingIsWhatTheFlipTestKeeps)
{
    using namespace TarnelNext;
    std::mt19937 rng(183);
    std::uniform_real_distribution<float> u(-1.f, 1.f), len(0.72f, 1.4f);
    const auto unit = [&] {
        for (;;)
        {
            const float4 v = make_float4(u(rng), u(rng), u(rng), 0.f);
            const float l2 = dot3F4(v, v);
            if (l2 > 1e-4f && l2 <= 1.f) return v * (1.f / std::sqrt(l2));
        }
    };
    int kept = 0, cases = 0;
    for (int k = 0; k < 200000; ++k)
    {
        const float4 ng = unit() * len(rng);
        const float4 g = normalize3(ng);
        float4 t = unit();
        t = normalize3(t - g * dot3F4(t, g));
        // Half the normals within a few margins of the surface.
        const float cosine = k % 2 ? 0.03f * u(rng) : u(rng);
        const float4 ns = (g * cosine + t * std::sqrt(1.f - cosine * cosine)) * len(rng);
        const float grazing = k % 3 == 0 ? 1e-3f * u(rng) : u(rng);
        const float4 inVec = normalize3(g * grazing + unit() * 0.5f);
        const u32 type = k % 4 ? NODE_CLOSURE_DIFFUSE : NODE_CLOSURE_DIFFUSE_OREN_NAYAR;
        ++cases;
        if (!cpuPathDiffuseKeepsNormal(ns, inVec, ng)) continue;
        ++kept;
        ClosureParams c[1];
        std::memset(c, 0, sizeof c);
        seSetPlainDiffuse(c, encodeRgb(make_float4(0.5f, 0.5f, 0.5f, 1.f)), ns, type);
        const u32 before = c[0].m_n;
        brdfFlipNormal(c, 1, inVec, ng, 0u);
        ASSERT_EQ(c[0].m_n, before) << "case " << k << " cos " << cosine;
    }
    // The cases clear of the margin (about two in five here) take the
    // shortcut.
    EXPECT_GT(kept, cases / 4);
    // Degenerate input is never taken as kept.
    const float4 z = make_float4(0.f, 0.f, 0.f, 0.f), up = make_float4(0.f, 0.f, 1.f, 0.f);
    const float nan = std::nanf("");
    EXPECT_FALSE(cpuPathDiffuseKeepsNormal(z, up, up));
    EXPECT_FALSE(cpuPathDiffuseKeepsNormal(make_float4(nan, 0.f, 1.f, 0.f), up, up));
    EXPECT_FALSE(cpuPathDiffuseKeepsNormal(up, make_float4(1.f, 0.f, 0.f, 0.f), up));
    EXPECT_FALSE(cpuPathDiffuseKeepsNormal(up * 10.f, -up, up));
}

TEST(NextCpuPath, FurnaceDiffuseSphereUnderUniformEnvironmentIsItsAlbedo)
{
    for (const int2 map : {int2{2, 1}, int2{32, 16}, int2{512, 256}})
    {
        PathScene s;
        s.sphere({0.f, 0.f, -4.f, 0.f}, 1.f, s.diffuse(0.5f));
        s.env(s.texture(map.x, map.y, 1.f));
        s.perspective({0.f, 0.f, 0.f, 0.f}, 0.6f);
        s.m_options.m_maxrecursion = 8;
        ASSERT_TRUE(s.update());
        int n = 0;
        const double mean = meanOf(s.render(256), insideSphere(1.f, 4.f, 0.6f), &n);
        ASSERT_GT(n, 60);
        EXPECT_NEAR(mean, 0.5, 0.005) << map.x << "x" << map.y;
    }
}

TEST(NextCpuPath, SphereLightSeenDirectlyGivesItsRadiance)
{
    PathScene s;
    SphereLight* light = s.sphereLight({0.f, 0.f, -4.f, 0.f}, 1.f, 3.f);
    // Lights are made invisible to camera rays; this one is shown.
    light->setFlags(light->getFlags() | XF_VISIBLE_PRIMARY);
    // A shape out of view: the caster builds no tree for lights alone.
    s.floor(1.f, s.diffuse(0.5f))->setTranslation({0.f, 0.f, 10.f, 0.f}, 0);
    s.perspective({0.f, 0.f, 0.f, 0.f}, 0.6f);
    ASSERT_TRUE(s.update());
    const std::vector<float4> image = s.render(4);
    int n = 0;
    EXPECT_NEAR(meanOf(image, insideSphere(1.f, 4.f, 0.6f), &n), 3.0, 0.01);
    EXPECT_GT(n, 60);
}

// A diffuse floor (albedo 0.5) seen straight down by an orthographic camera
// through a small window around (x, 0, 0): the mean pixel is the albedo over
// pi times the irradiance at that point.
struct FloorCase
{
    const char* name;
    float x;
    float expected;
};

TEST(NextCpuPath, DirectionalLightOnADiffuseFloorIsEAlbedoCosOverPi)
{
    for (const float theta : {0.f, 0.5f, 1.2f})
    {
        PathScene s;
        s.floor(50.f, s.diffuse(0.5f));
        s.directional(rotationX(-0.5f * float(M_PI) + theta), 2.f);
        s.orthoDown({0.f, 5.f, 0.f, 0.f}, 0.5f);
        ASSERT_TRUE(s.update());
        const double mean = meanOf(s.render(2), [](int, int) { return true; });
        EXPECT_NEAR(mean, 2.0 * 0.5 * std::cos(theta) / M_PI, 0.002) << theta;
    }
}

TEST(NextCpuPath, LightsInvisibleToDiffuseReflectionDoNotLightDiffuseClosures)
{
    for (const bool sphere : {false, true})
    {
        PathScene s;
        s.floor(50.f, s.diffuse(0.5f));
        TransformNode* light = sphere ? static_cast<TransformNode*>(s.sphereLight({0.f, 2.f, 0.f, 0.f}, 0.5f, 10.f))
                                      : s.directional(rotationX(-0.5f * float(M_PI)), 2.f);
        light->setFlags(light->getFlags() & ~u32(XF_VISIBLE_DIFFUSE_REFLECTION));
        s.orthoDown({1.f, 5.f, 0.f, 0.f}, 0.05f);
        ASSERT_TRUE(s.update());
        EXPECT_EQ(meanOf(s.render(4), [](int, int) { return true; }), 0.0) << sphere;
    }
}

TEST(NextCpuPath, SphereAndDiskLightsOverAFloorGiveTheAnalyticIrradiance)
{
    const float L = 10.f, r = 0.5f, h = 2.f, x = 1.5f;
    // A sphere fully above the horizon: E = pi L (r / d)^2 cos(theta).
    const float d2 = h * h + x * x;
    const double sphereE = M_PI * L * (r * r / d2) * (h / std::sqrt(d2));
    // A disk parallel to the floor: E = pi L / 2 (1 - (h^2 + x^2 - r^2) /
    // sqrt((h^2 + x^2 + r^2)^2 - 4 r^2 x^2)).
    const double diskE =
        0.5 * M_PI * L * (1.0 - (d2 - r * r) / std::sqrt((d2 + r * r) * (d2 + r * r) - 4.0 * r * r * x * x));
    for (const bool disk : {false, true})
    {
        PathScene s;
        s.floor(50.f, s.diffuse(0.5f));
        if (disk)
            s.diskLight({0.f, h, 0.f, 0.f}, rotationX(-0.5f * float(M_PI)), r, L);
        else
            s.sphereLight({0.f, h, 0.f, 0.f}, r, L);
        s.orthoDown({x, 5.f, 0.f, 0.f}, 0.02f);
        ASSERT_TRUE(s.update());
        const double mean = meanOf(s.render(128), [](int, int) { return true; });
        const double expected = 0.5 / M_PI * (disk ? diskE : sphereE);
        EXPECT_NEAR(mean, expected, 0.01 * expected) << (disk ? "disk" : "sphere");
    }
}

TEST(NextCpuPath, FixedSampleIndexRepeatsAcrossRunsAndWorkerCounts)
{
    std::vector<std::vector<half4>> images;
    for (const int workers : {1, 8, 8})
    {
        PathScene s;
        s.sphere({0.f, 0.f, -4.f, 0.f}, 1.f, s.diffuse(0.5f));
        s.sphereLight({2.f, 2.f, -2.f, 0.f}, 0.5f, 5.f);
        s.env(s.texture(8, 4, 0.3f));
        s.perspective({0.f, 0.f, 0.f, 0.f}, 0.8f);
        s.m_options.m_iterations = 4;
        Tarnel::ThreadPool* pool = new Tarnel::ThreadPool(workers);
        s.m_options.m_threadPool = pool;
        ASSERT_TRUE(s.update());
        IntegratorBase::OptionOverride fixed;
        fixed.m_override = 7;
        s.renderBatch(&fixed);
        const half4* p = s.m_integrator->getHostTiles().getPtr();
        images.emplace_back(p, p + 256);
        // No counter moved.
        const auto& counters = s.m_integrator->getSampleCounters();
        const auto* c = static_cast<const unsigned*>(counters.getHandle());
        for (int i = 0; i < 256; ++i) ASSERT_EQ(c[i], 0u);
        s.m_options.m_threadPool = nullptr;
        pool->removeReference();
    }
    EXPECT_EQ(std::memcmp(images[0].data(), images[1].data(), 256 * sizeof(half4)), 0);
    EXPECT_EQ(std::memcmp(images[1].data(), images[2].data(), 256 * sizeof(half4)), 0);
    bool lit = false;
    for (const half4& v : images[0]) lit = lit || float(v.x) > 0.f;
    EXPECT_TRUE(lit);
}

TEST(NextCpuPath, ZeroIterationsMovesNoCounterAndWritesNothing)
{
    PathScene s;
    s.sphere({0.f, 0.f, -4.f, 0.f}, 1.f, s.diffuse(0.5f));
    s.env(s.texture(2, 1, 1.f));
    ASSERT_TRUE(s.update());
    s.m_options.m_iterations = 0;
    s.renderBatch();
    const auto* c = static_cast<const unsigned*>(s.m_integrator->getSampleCounters().getHandle());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(c[i], 0u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(float(s.m_integrator->getHostTiles()[uint64_t(i)].x), 0.f);
    s.m_options.m_iterations = 3;
    s.renderBatch();
    for (int i = 0; i < 256; ++i) EXPECT_EQ(c[i], 3u);
}

TEST(NextCpuPath, HostTableMakesThePathTracerForCpu)
{
    kvn::DeviceUtils::Config config;
    config.m_type = kvn::DeviceUtils::Config::DEVICE_CPU;
    kvn::Device* host = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config);
    ASSERT_NE(host, nullptr);
    {
        DeviceExt entry(host);
        NodeFactory factory;
        std::unique_ptr<IntegratorBase> made(IntegratorRegistry::create(IntegratorRegistry::CpuShared, &factory, &entry));
        ASSERT_NE(made, nullptr);
        EXPECT_NE(dynamic_cast<IntegratorCpuShared*>(made.get()), nullptr);
        EXPECT_EQ(made->getIntegratorType(), 1);
    }
}
} // namespace

namespace
{
using namespace pathscenetest;

TEST(NextCpuPath, EmissiveQuadOverAFloorGivesTheAnalyticIrradiance)
{
    // A square emitter of side 2a at height h facing down, the point below
    // its centre: E = 4 L X / sqrt(1 + X^2) atan(X / sqrt(1 + X^2)), X = a / h.
    const float L = 10.f, a = 0.5f, h = 2.f;
    const double X = a / h, s = std::sqrt(1.0 + X * X);
    const double E = 4.0 * L * X / s * std::atan(X / s);
    PathScene s0;
    s0.floor(50.f, s0.diffuse(0.5f));
    PolygonMesh* lamp = s0.mesh({-a, h, -a, a, h, -a, a, h, a, -a, h, a}, {4}, {0, 1, 2, 3}, s0.emissive(L, L, L));
    // Not seen by the camera, which looks at the floor through it.
    lamp->setFlags(lamp->getFlags() & ~u32(XF_VISIBLE_PRIMARY));
    s0.orthoDown({0.f, 5.f, 0.f, 0.f}, 0.02f);
    ASSERT_TRUE(s0.update());
    const double mean = meanOf(s0.render(128), [](int, int) { return true; });
    const double expected = 0.5 / M_PI * E;
    EXPECT_NEAR(mean, expected, 0.01 * expected);
}

TEST(NextCpuPath, BoardBetweenAnEmissiveQuadAndTheFloorCastsItsUmbra)
{
    // The quad of the test above, and under it at half its height an opaque
    // board wide enough that no point of the quad is seen from the floor
    // below its centre: there the light connections are all blocked, and
    // with one bounce no other path reaches the quad.
    const float a = 0.5f, h = 2.f, b = 0.6f;
    PathScene s;
    s.floor(50.f, s.diffuse(0.5f));
    PolygonMesh* lamp =
        s.mesh({-a, h, -a, a, h, -a, a, h, a, -a, h, a}, {4}, {0, 1, 2, 3}, s.emissive(10.f, 10.f, 10.f));
    const float y = 0.5f * h;
    PolygonMesh* board = s.mesh({-b, y, -b, b, y, -b, b, y, b, -b, y, b}, {4}, {0, 1, 2, 3}, s.diffuse(0.5f));
    for (PolygonMesh* m : {lamp, board}) m->setFlags(m->getFlags() & ~u32(XF_VISIBLE_PRIMARY));
    s.orthoDown({0.f, 5.f, 0.f, 0.f}, 0.02f);
    s.m_options.m_maxrecursion = 1;
    ASSERT_TRUE(s.update());
    EXPECT_EQ(meanOf(s.render(16), [](int, int) { return true; }), 0.0);
}
} // namespace

namespace
{
using namespace pathscenetest;

// A floor under a uniform environment seen from above with one bounce: with
// a reflection override, the glossy closure takes its light from the
// override and the diffuse one from the environment, each on its own.
double overrideFloor(bool diffuseLobe, bool glossyLobe, float environment, float reflection)
{
    PathScene s;
    ShaderNodeBase* diffuse = s.m_graph.closure<ClosureDiffuse>(s.m_graph.constant(0.5f, 0.5f, 0.5f));
    auto* glossy = s.m_graph.closure<ClosureMicrofacet>(s.m_graph.constant(0.5f, 0.5f, 0.5f));
    glossy->connectInput(3, s.m_graph.constant(0.4f, 0.4f, 0.4f));
    GraphMaterialDesc* m = s.root();
    m->m_surface = diffuseLobe && glossyLobe ? s.m_graph.op<AddClosure>(diffuse, glossy)
                   : diffuseLobe            ? diffuse
                                            : static_cast<ShaderNodeBase*>(glossy);
    s.floor(50.f, m);
    EnvLight* env = s.env(s.texture(8, 4, environment));
    if (reflection >= 0.f)
    {
        auto* over = s.make<EnvLight>(Tarnel::NODE_LIGHT, Tarnel::LIGHT_IBL);
        over->setTexture(s.texture(8, 4, reflection));
        env->setOverride(IBL_OVERRIDE_REFLECTION, over);
    }
    s.orthoDown({0.f, 5.f, 0.f, 0.f}, 0.05f);
    s.m_options.m_maxrecursion = 1;
    EXPECT_TRUE(s.update());
    return meanOf(s.render(64), [](int, int) { return true; });
}

TEST(NextCpuPath, ReflectionOverrideLightsTheGlossyClosureAndTheEnvironmentTheRest)
{
    const double d = overrideFloor(true, false, 1.f, -1.f);
    const double g = overrideFloor(false, true, 1.f, -1.f);
    ASSERT_GT(d, 0.1);
    ASSERT_GT(g, 0.05);
    EXPECT_NEAR(d, 0.5, 0.01);
    const double both = overrideFloor(true, true, 0.2f, 1.f);
    EXPECT_NEAR(both, 0.2 * d + g, 0.02 * (0.2 * d + g));
}
} // namespace

namespace
{
using namespace pathscenetest;

TEST(NextCpuPath, RussianRouletteKeepsTheMeanAboveUnitThroughput)
{
    // Exposure 3 starts the throughput at 8; roulette from the first hit on.
    PathScene s;
    s.floor(50.f, s.diffuse(0.5f));
    s.env(s.texture(8, 4, 1.f));
    s.orthoDown({0.f, 5.f, 0.f, 0.f}, 0.05f);
    s.m_camera->setF4("exposure", {3.f, 0.f, 0.f, 0.f});
    s.m_options.m_rrDepth = 0;
    ASSERT_TRUE(s.update());
    EXPECT_NEAR(meanOf(s.render(64), [](int, int) { return true; }), 4.0, 0.04);
}
} // namespace
