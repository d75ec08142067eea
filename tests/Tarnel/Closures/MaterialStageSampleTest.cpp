// The sampling step of the material stage: which closures continue a path,
// the forced Lambert lobe of the diffuse-ray mask, and the next ray built
// from the sample.
#include "ClKernels/MaterialStageSample.h"
#include "ClosureTestSupport.h"
#include "ExpectFloat4.h"

#include <cmath>

namespace
{
using namespace Tarnel::SharedImplementation;
using namespace Tarnel::gm;
using namespace Tarnel;
using Tarnel::float4;
using Tarnel::make_float4;
using closuretest::TestRng;
using TarnelTest::expectNear;

ClosureParams mssClosure(int type, float pdf)
{
    ClosureParams c{};
    c.m_type = type;
    c.m_coeffx = 0.5f, c.m_coeffy = 0.25f, c.m_coeffz = 1.f;
    c.m_nx = 0.f, c.m_ny = 0.f, c.m_nz = 1.f;
    c.m_pdf = pdf;
    return c;
}

MaterialStageSampleConsts mssConsts()
{
    MaterialStageSampleConsts k{};
    k.m_epsilon = 1e-3f;
    k.m_worldExtent = 100.f;
    k.m_pdfThreshold = 0.f;
    k.m_diffuseRayDepth = 0u;
    k.m_onlyReflection = 0;
    k.m_depth = 1;
    return k;
}

const float4 kMssX = make_float4(1.f, 2.f, 3.f, 0.5f);
const float4 kMssNg = make_float4(0.f, 0.f, 1.f, 0.f);
const float4 kMssDown = make_float4(0.f, 0.6f, -0.8f, 0.f); // arrives at the front

// Which closures end the path before any sample is drawn.
TEST(MaterialStageSample, ClosuresThatContinueThePath)
{
    struct Case
    {
        const char* what;
        int type;
        float pdf;
        int onlyReflection;
        float pdfThreshold;
        bool continues;
    };
    const Case cases[] = {
        {"closure pdf below 1e-3", BRDF_LAMBERT, 0.9e-3f, 0, 0.f, false},
        {"closure pdf at 1e-3", BRDF_LAMBERT, 1e-3f, 0, 0.f, true},
        {"closure pdf not a number", BRDF_LAMBERT, NAN, 0, 0.f, false},
        {"emissive", BRDF_EMISSIVE, 1.f, 0, 0.f, false},
        {"only reflections, diffuse", BRDF_LAMBERT, 1.f, 1, 0.f, false},
        {"only reflections, mirror", BRDF_REFLECT, 1.f, 1, 0.f, true},
        {"sample pdf at the threshold", BRDF_LAMBERT, 1.f, 0, 1e9f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MaterialStageSampleConsts k = mssConsts();
        k.m_onlyReflection = c.onlyReflection;
        k.m_pdfThreshold = c.pdfThreshold;
        const ClosureParams closure = mssClosure(c.type, c.pdf);
        TestRng rng(7);
        MaterialStageRay ray{};
        EXPECT_EQ(materialStageSampleSurface(&closure, kMssX, kMssDown, kMssNg, &k, &rng, &ray), c.continues);
    }
}

// A diffuse sample: origin off the surface on the sampled side, end at the
// world extent, throughput colour / closure weight, pdf lane pdf x weight.
TEST(MaterialStageSample, NextRayOfALambertClosure)
{
    const MaterialStageSampleConsts k = mssConsts();
    const ClosureParams closure = mssClosure(BRDF_LAMBERT, 0.5f);
    TestRng rng(3);
    for (int i = 0; i < 16; ++i)
    {
        MaterialStageRay ray{};
        ASSERT_TRUE(materialStageSampleSurface(&closure, kMssX, kMssDown, kMssNg, &k, &rng, &ray));
        const float cosine = ray.m_out.z;
        EXPECT_GT(cosine, 0.f);
        expectNear(ray.m_from, make_float4(1.f, 2.f, 3.f + 1e-3f, 0.5f), 1e-6f);
        expectNear(ray.m_to, kMssX + ray.m_out * 100.f, 1e-4f);
        EXPECT_FLOAT_EQ(ray.m_to.w, 0.5f);
        expectNear(make_float4(ray.m_throughput.x, ray.m_throughput.y, ray.m_throughput.z, 0.f),
                   make_float4(1.f, 0.5f, 2.f, 0.f), 1e-4f);
        EXPECT_NEAR(ray.m_throughput.w, cosine / float(M_PI) * 0.5f, 1e-5f);
    }

    // Seen from behind the closure turns with the hit: the sample and the
    // origin offset go to the back.
    const float4 up = make_float4(0.f, 0.6f, 0.8f, 0.f);
    MaterialStageRay back{};
    ASSERT_TRUE(materialStageSampleSurface(&closure, kMssX, up, kMssNg, &k, &rng, &back));
    EXPECT_LT(back.m_out.z, 0.f);
    EXPECT_NEAR(back.m_from.z, 3.f - 1e-3f, 1e-6f);
}

// Below the density threshold a sample goes on by Russian roulette with
// probability pdf / threshold, and a survivor's throughput counts it
// 1 / survival times, for a closure weight of 1 as for any other.
TEST(MaterialStageSample, ThresholdedSamplesCountOverTheirSurvival)
{
    for (const float weight : {1.f, 0.5f})
    {
        SCOPED_TRACE(weight);
        MaterialStageSampleConsts k = mssConsts();
        k.m_pdfThreshold = 1.f; // above every Lambert density (at most 1 / pi)
        const ClosureParams closure = mssClosure(BRDF_LAMBERT, weight);
        TestRng rng(11);
        int survivors = 0;
        int dropped = 0;
        for (int i = 0; i < 64; ++i)
        {
            MaterialStageRay ray{};
            if (!materialStageSampleSurface(&closure, kMssX, kMssDown, kMssNg, &k, &rng, &ray))
            {
                ++dropped;
                continue;
            }
            ++survivors;
            const float survival = ray.m_throughput.w / weight / k.m_pdfThreshold;
            ASSERT_GT(survival, 0.f);
            ASSERT_LT(survival, 1.f);
            const float scale = 1.f / weight / survival;
            expectNear(make_float4(ray.m_throughput.x, ray.m_throughput.y, ray.m_throughput.z, 0.f),
                       make_float4(0.5f * scale, 0.25f * scale, scale, 0.f), 1e-4f * scale);
        }
        EXPECT_GT(survivors, 0);
        EXPECT_GT(dropped, 0);
    }
}

// Bit depth + 1 of the diffuse-ray mask samples a white Lambert lobe about the
// closure normal whatever the closure; other depths sample the closure.
TEST(MaterialStageSample, DiffuseRayMaskForcesALambertLobe)
{
    MaterialStageSampleConsts k = mssConsts();
    k.m_diffuseRayDepth = 1u << 2; // depth 1
    const ClosureParams mirror = mssClosure(BRDF_REFLECT, 1.f);
    TestRng rng(5);
    MaterialStageRay ray{};
    ASSERT_TRUE(materialStageSampleSurface(&mirror, kMssX, kMssDown, kMssNg, &k, &rng, &ray));
    EXPECT_GT(ray.m_out.z, 0.f);
    EXPECT_GT(std::fabs(ray.m_out.y - 0.6f) + std::fabs(ray.m_out.x), 1e-3f) << "not the mirror direction";
    expectNear(make_float4(ray.m_throughput.x, ray.m_throughput.y, ray.m_throughput.z, 0.f),
               make_float4(1.f, 1.f, 1.f, 0.f), 1e-4f);

    k.m_depth = 2;
    ASSERT_TRUE(materialStageSampleSurface(&mirror, kMssX, kMssDown, kMssNg, &k, &rng, &ray));
    expectNear(ray.m_out, make_float4(0.f, 0.6f, 0.8f, 0.f), 1e-5f);

    EXPECT_FALSE(materialStageForcesDiffuse(0xFFFFFFFFu, 31)) << "no bit beyond the mask";
    EXPECT_FALSE(materialStageForcesDiffuse(0xFFFFFFFFu, -1));
    EXPECT_TRUE(materialStageForcesDiffuse(1u << 31, 30));
}
} // namespace

namespace
{
// A light sample on a Lambert closure gets colour/pi, the cosine and the
// closure's pdf times its weight; singular and emissive closures kill the
// shadow ray; the diffuse-ray mask gives a white Lambert value.
TEST(MaterialStageSample, LightSampleValueOfTheClosure)
{
    const float4 wo = make_float4(0.f, 0.6f, 0.8f, 0.f);
    float4 f = make_float4(0, 0, 0, 0);
    float pdf = 0.f, nDotV = 0.f;
    const ClosureParams lambert = mssClosure(BRDF_LAMBERT, 0.5f);
    ASSERT_TRUE(materialStageEvaluateSurface(&lambert, kMssDown, kMssNg, kMssNg, wo, 0u, 1, &f, &pdf, &nDotV));
    const float ip = 1.f / float(M_PI);
    expectNear(make_float4(f.x, f.y, f.z, 0.f), make_float4(0.5f * ip, 0.25f * ip, ip, 0.f), 1e-5f);
    EXPECT_NEAR(pdf, 0.8f * ip * 0.5f, 1e-5f);
    EXPECT_NEAR(nDotV, 0.8f, 1e-6f);

    const float4 below = make_float4(0.f, 0.6f, -0.8f, 0.f);
    ASSERT_TRUE(materialStageEvaluateSurface(&lambert, kMssDown, kMssNg, kMssNg, below, 0u, 1, &f, &pdf, &nDotV));
    EXPECT_EQ(nDotV, 0.f) << "a reflection closure gives nothing below the surface";

    for (int type : {int(BRDF_REFLECT), int(BRDF_REFRACT), int(BRDF_TRANSPARENT), int(BRDF_EMISSIVE)})
    {
        const ClosureParams c = mssClosure(type, 1.f);
        EXPECT_FALSE(materialStageEvaluateSurface(&c, kMssDown, kMssNg, kMssNg, wo, 0u, 1, &f, &pdf, &nDotV)) << type;
    }

    const ClosureParams glossy = mssClosure(BRDF_MICROFACET, 1.f);
    ASSERT_TRUE(materialStageEvaluateSurface(&glossy, kMssDown, kMssNg, kMssNg, wo, 1u << 2, 1, &f, &pdf, &nDotV));
    expectNear(f, make_float4(ip, ip, ip, 1.f), 1e-6f);
    EXPECT_NEAR(pdf, 0.8f * ip, 1e-6f);
}
} // namespace

namespace
{
// The per-bounce bookkeeping shared by the sampling, evaluation and
// connection kernels: which closure is followed, Russian roulette, the
// balance heuristic and the medium after the bounce.
TEST(MaterialStageSample, BounceBookkeeping)
{
    ClosureParams glass = mssClosure(BRDF_REFRACT, 1.f);
    glass.m_params.m_refraction.m_caustics = 0.f;
    EXPECT_EQ(materialStageSampledType(&glass, false), uint32_t(BRDF_TRANSPARENT)) << "no caustics, secondary";
    EXPECT_EQ(materialStageSampledType(&glass, true), uint32_t(BRDF_REFRACT)) << "primary paths refract";
    glass.m_params.m_refraction.m_caustics = 1.f;
    EXPECT_EQ(materialStageSampledType(&glass, false), uint32_t(BRDF_REFRACT));

    EXPECT_FALSE(materialStageRouletteActive(-1, 100));
    EXPECT_FALSE(materialStageRouletteActive(3, 2));
    EXPECT_TRUE(materialStageRouletteActive(3, 3));
    struct
    {
        float4 t;
        float minimum, q;
    } const survival[] = {
        {make_float4(0.2f, 0.5f, 0.1f, 9.f), 0.f, 0.5f},  // largest colour lane, not the pdf lane
        {make_float4(0.01f, 0.f, 0.f, 0.f), 0.1f, 0.1f},  // raised to the minimum
        {make_float4(3.f, 0.f, 0.f, 0.f), 0.1f, 1.f},     // never above 1
        {make_float4(NAN, NAN, NAN, 0.f), 0.2f, 0.2f},    // not a number: the minimum
    };
    for (const auto& c : survival) EXPECT_FLOAT_EQ(materialStageSurvival(c.t, c.minimum), c.q);

    EXPECT_FLOAT_EQ(materialStageMisWeight(1.f, 3.f), 0.25f);
    EXPECT_EQ(materialStageMisWeight(0.f, 0.f), 0.f) << "no division by zero";

    EXPECT_FLOAT_EQ(materialStageEmitterPdf(4.f, -0.5f, 2.f, 0.f), 4.f);
    EXPECT_FLOAT_EQ(materialStageEmitterPdf(4.f, 0.5f, 2.f, 0.25f), 1.f);
    EXPECT_EQ(materialStageEmitterPdf(4.f, 0.f, 2.f, 0.25f), 0.f) << "edge-on";

    EXPECT_TRUE(materialStageImplicitIsWeighted(BRDF_LAMBERT, true));
    EXPECT_FALSE(materialStageImplicitIsWeighted(BRDF_REFLECT, false));
    EXPECT_FALSE(materialStageImplicitIsWeighted(BRDF_TRANSPARENT, true));
    EXPECT_TRUE(materialStageImplicitIsWeighted(BRDF_TRANSPARENT, false));
    EXPECT_FALSE(materialStageImplicitIsWeighted(0xFFu, true)) << "an emitter the camera sees directly";

    EXPECT_FLOAT_EQ(materialStageDifferentialSpread(BRDF_LAMBERT), 0.2f);
    EXPECT_FLOAT_EQ(materialStageDifferentialSpread(BRDF_MICROFACET), 0.0125f);
    EXPECT_FLOAT_EQ(materialStageDifferentialSpread(BRDF_TRANSPARENT), 0.005f);
}

// Entering a surface moves the path into the material's medium; leaving
// moves it to the world's, and leaving a material with a medium says so.
TEST(MaterialStageSample, MediumAfterTheBounce)
{
    const float4 up = make_float4(0.f, 0.f, 1.f, 0.f), down = make_float4(0.f, 0.f, -1.f, 0.f);
    struct
    {
        const char* what;
        int32_t volume;
        float4 out, inVec;
        uint32_t medium;
        bool leftVolume;
    } const cases[] = {
        {"enter a material with a medium", 4, down, down, 4u, false},
        {"enter a material without one", -1, down, down, 0xFFFFFFFFu, false},
        {"reflect off the front", 4, up, down, 9u, false},
        {"leave from inside", 4, up, up, 9u, true},
        {"leave a material without one", -1, up, up, 9u, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        uint32_t medium = 77u;
        EXPECT_EQ(materialStageNextMedium(c.volume, 9u, c.out, kMssNg, c.inVec, &medium), c.leftVolume);
        EXPECT_EQ(medium, c.medium);
    }
}
} // namespace
