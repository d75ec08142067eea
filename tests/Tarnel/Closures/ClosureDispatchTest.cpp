// Dispatch of a selected closure record: the per-type rows of evaluation,
// density and sampling, the bounce counters, the relative index with the
// media stack, and the normal helpers.
#include "ClKernels/ClosureDispatch.h"
#include "ClosureTestSupport.h"
#include "ExpectFloat4.h"
#include "Material/closures/MaterialStack.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
using namespace Tarnel::SharedImplementation;
using namespace Tarnel::gm;
using namespace Tarnel;
using closuretest::kNormal;
using closuretest::ListRng;
using closuretest::TestRng;
using Tarnel::float4;
using Tarnel::int4;
using Tarnel::make_float4;
using TarnelTest::expectNear;

ClosureParams dispRecord(int type, float4 colour = make_float4(0.5f, 0.25f, 1.f, 0.f))
{
    ClosureParams p{};
    ClosureParamsInit(&p);
    p.m_type = type;
    setCoeffAndN(&p, colour, kNormal);
    p.m_pdf = 1.f;
    p.m_params.m_microfacet.m_roughness = 0.3f;
    p.m_params.m_microfacet.m_ior = 1.5f;
    p.m_params.m_microfacet.m_anisotropic = 0.5f;
    p.m_params.m_microfacet.m_tangent = closuretest::kTangent;
    return p;
}

TEST(ClosureDispatch, InitLeavesNormalAndParameters)
{
    ClosureParams p{};
    p.m_nx = 7.f;
    p.m_params.m_diffuse.m_roughness = 3.f;
    p.m_type = BRDF_WARD;
    p.m_pdf = 0.4f;
    ClosureParamsInit(&p);
    EXPECT_EQ(p.m_type, (int)BRDF_DEFAULT);
    EXPECT_EQ(p.m_pdf, 0.f);
    expectNear(getCoeff(&p), make_float4(0, 0, 0, 0), 0.f);
    EXPECT_EQ(p.m_nx, 7.f);
    EXPECT_EQ(p.m_params.m_diffuse.m_roughness, 3.f);
}

TEST(ClosureDispatch, ValueAndPdfPerType)
{
    const float4 in = closuretest::arrivingFrom(30.f);
    const float4 out = closuretest::dirFromAngles(0.6f, 2.f);
    const float4 c = make_float4(0.5f, 0.25f, 1.f, 0.f);
    const float cosOut = std::fabs(out.z) / PI;
    struct Row
    {
        int type;
        float value; // scalar times the colour, or -1 when the closure's own function decides
        float pdf;   // -1 likewise
    };
    const Row rows[] = {
        {BRDF_LAMBERT, 1.f / PI, cosOut},
        {BRDF_LAMBERT_REFRACTION, 1.f / PI, cosOut},
        {BRDF_DIFFUSE_ORENNAYAR, -1.f, cosOut},
        {BRDF_REFLECT, 0.f, 0.f},
        {BRDF_REFRACT, 0.f, 0.f},
        {BRDF_TRANSPARENT, 0.f, 0.f},
        {BRDF_PASSTHROUGH, 1.f, 0.f},
        {BRDF_EMISSIVE, 1.f, 1.f},
        {BRDF_DEFAULT, 0.f, 1.f},
        {BRDF_VOLUME, 0.f, 1.f},
        {BRDF_FUR, 0.f, 1.f},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.type);
        ClosureParams p = dispRecord(r.type);
        p.m_params.m_diffuse.m_roughness = 0.f; // Oren-Nayar of roughness 0 is Lambert
        float4 v = closureParamsExec(&p, in, out, false);
        float scalar = r.value >= 0.f ? r.value : 1.f / PI;
        expectNear(v, make_float4(c.x * scalar, c.y * scalar, c.z * scalar, 0.f), r.value >= 0.f ? 1e-6f : 1e-3f);
        EXPECT_NEAR(closureParamsGetPdf(&p, in, out), r.pdf, 1e-6f);
    }
    // The glossy rows forward to their closures with the record's parameters.
    ClosureParams mf = dispRecord(BRDF_MICROFACET_BECKMANN);
    const float4 mirror = make_float4(in.x, in.y, -in.z, 0.f);
    EXPECT_NEAR(closureParamsExec(&mf, in, mirror, false).y, 0.25f * MicrofacetEvaluate(0.3f, kNormal, in, mirror, 1), 1e-6f);
    EXPECT_NEAR(closureParamsGetPdf(&mf, in, mirror), MicrofacetGetPdf(0.3f, kNormal, in, mirror, 1), 1e-6f);
    ClosureParams an = dispRecord(BRDF_MICROFACET_ANISOTROPIC_REFLECTION);
    EXPECT_NEAR(closureParamsExec(&an, in, mirror, false).z,
                MicrofacetAnisoReflectEvaluate(1.5f, 0.3f, 0.5f, closuretest::kTangent, 0.f, kNormal, in, mirror), 1e-6f);
}

TEST(ClosureDispatch, OneDispatchGivesTheValueAndPdfOfTheTwo)
{
    // Every closure type, several roughnesses and direction pairs on both
    // sides and at grazing angles (including the mirror pair): the shared
    // dispatch must reproduce the separate ones bit for bit.
    const int types[] = {BRDF_LAMBERT, BRDF_LAMBERT_REFRACTION, BRDF_DIFFUSE_ORENNAYAR, BRDF_MICROFACET,
                         BRDF_MICROFACET_BECKMANN, BRDF_PHONG, BRDF_MICROFACET_REFRACTION,
                         BRDF_MICROFACET_ANISOTROPIC_REFLECTION, BRDF_MICROFACET_ANISOTROPIC_REFRACTION, BRDF_WARD,
                         BRDF_REFLECT, BRDF_REFRACT, BRDF_TRANSPARENT, BRDF_PASSTHROUGH, BRDF_EMISSIVE, BRDF_DEFAULT,
                         BRDF_VOLUME};
    const float bits[] = {0.f, 1e-5f, 0.05f, 0.3f, 1.f};
    std::vector<std::pair<float4, float4>> pairs;
    for (float a : {0.f, 30.f, 75.f, 89.9f, 120.f})
    {
        const float4 in = closuretest::arrivingFrom(a);
        pairs.push_back({in, make_float4(in.x, in.y, -in.z, 0.f)});
        for (float theta : {0.1f, 0.8f, 1.5f, 2.2f, 3.f})
            for (float phi : {0.f, 1.f, 4.f}) pairs.push_back({in, closuretest::dirFromAngles(theta, phi)});
    }
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int type : types)
        for (float roughness : bits)
            for (const auto& [in, out] : pairs)
            {
                ClosureParams p = dispRecord(type);
                p.m_params.m_microfacet.m_roughness = roughness;
                if (type == BRDF_WARD)
                {
                    p.m_params.m_ward.m_roughnessX = roughness + 0.1f;
                    p.m_params.m_ward.m_roughnessY = 0.2f;
                }
                float pdf = -1.f;
                const float4 v = closureParamsExecWithPdf(&p, in, out, &pdf);
                const float4 w = closureParamsExec(&p, in, out, false);
                const float q = closureParamsGetPdf(&p, in, out);
                ASSERT_TRUE(same(pdf, q)) << type << " " << roughness << ": " << pdf << " vs " << q;
                ASSERT_TRUE(same(v.x, w.x) && same(v.y, w.y) && same(v.z, w.z) && same(v.w, w.w))
                    << type << " " << roughness << ": " << v.x << " vs " << w.x;
                // Without a pdf the value is the same.
                const float4 u = closureParamsExecWithPdf(&p, in, out, nullptr);
                ASSERT_TRUE(same(u.x, w.x) && same(u.y, w.y) && same(u.z, w.z)) << type;
            }
}

TEST(ClosureDispatch, SamplingRows)
{
    const float4 in = closuretest::arrivingFrom(40.f);
    const float4 ng = kNormal;
    {
        // Pass-through: the colour, pdf 0, the direction untouched.
        ClosureParams p = dispRecord(BRDF_PASSTHROUGH);
        float4 out = make_float4(9, 9, 9, 9);
        float pdf = 5.f;
        TestRng rng(1);
        expectNear(closureParamsSample(&p, in, &out, &pdf, &rng, ng), getCoeff(&p), 0.f);
        EXPECT_EQ(pdf, 0.f);
        expectNear(out, make_float4(9, 9, 9, 9), 0.f);
    }
    {
        // A mirror sample below ng carries nothing but keeps pdf 1.
        ClosureParams p = dispRecord(BRDF_REFLECT);
        float4 out;
        float pdf = 0.f;
        float4 w = closureParamsSample(&p, in, &out, &pdf, nullptr, make_float4(0.f, 0.f, -1.f, 0.f));
        expectNear(w, make_float4(0, 0, 0, 0), 0.f);
        EXPECT_EQ(pdf, 1.f);
        w = closureParamsSample(&p, in, &out, &pdf, nullptr, ng);
        EXPECT_GT(w.x, 0.f);
    }
    {
        // Diffuse refraction leaves below n; Lambert above.
        TestRng rng(7);
        for (int type : {BRDF_LAMBERT, BRDF_LAMBERT_REFRACTION})
        {
            ClosureParams p = dispRecord(type);
            for (int k = 0; k < 16; ++k)
            {
                float4 out;
                float pdf = 0.f;
                closureParamsSample(&p, in, &out, &pdf, &rng, ng);
                EXPECT_EQ(out.z > 0.f, type == BRDF_LAMBERT);
                EXPECT_NEAR(pdf, std::fabs(out.z) / PI, 1e-4f);
            }
        }
    }
    {
        // The default row samples Lambert and zeroes a direction below ng.
        ClosureParams p = dispRecord(BRDF_DEFAULT);
        TestRng rng(3);
        float4 out;
        float pdf = 0.f;
        float4 w = closureParamsSample(&p, in, &out, &pdf, &rng, make_float4(0.f, 0.f, -1.f, 0.f));
        expectNear(w, make_float4(0, 0, 0, 0), 0.f);
        EXPECT_GT(pdf, 0.f);
    }
}

TEST(ClosureDispatch, DepthCounters)
{
    struct Case
    {
        int type;
        int4 counted;
    };
    const Case cases[] = {
        {BRDF_LAMBERT, {1, 0, 0, 0}},
        {BRDF_LAMBERT_REFRACTION, {1, 0, 0, 0}},
        {BRDF_MICROFACET, {0, 1, 0, 0}},
        {BRDF_EMISSIVE, {0, 1, 0, 0}},
        {BRDF_DEFAULT, {0, 1, 0, 0}},
        {BRDF_REFLECT, {0, 0, 0, 0}},
        {BRDF_TRANSPARENT, {0, 0, 0, 0}},
        {BRDF_REFRACT, {0, 0, 1, 0}},
        {BRDF_MICROFACET_REFRACTION, {0, 1, 1, 1}},
    };
    const int4 big = {100, 100, 100, 100};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        int4 d = {0, 0, 0, 0};
        EXPECT_FALSE(incrementMaterialDepth(c.type, big, &d));
        EXPECT_EQ(d.x, c.counted.x);
        EXPECT_EQ(d.y, c.counted.y);
        EXPECT_EQ(d.z, c.counted.z);
        EXPECT_EQ(d.w, c.counted.w);
    }
    // Glossy refraction is exceeded when its count reaches the limit...
    int4 d = {0, 0, 0, 0};
    EXPECT_FALSE(incrementMaterialDepth(BRDF_MICROFACET_REFRACTION, {100, 100, 100, 2}, &d));
    EXPECT_TRUE(incrementMaterialDepth(BRDF_MICROFACET_REFRACTION, {100, 100, 100, 2}, &d));
    // ...the refraction limit when the count passes it.
    d = {0, 0, 0, 0};
    EXPECT_FALSE(incrementMaterialDepth(BRDF_REFRACT, {100, 100, 2, 100}, &d));
    EXPECT_FALSE(incrementMaterialDepth(BRDF_REFRACT, {100, 100, 2, 100}, &d));
    EXPECT_TRUE(incrementMaterialDepth(BRDF_REFRACT, {100, 100, 2, 100}, &d));
    // The graph material system's operation forwards to the same counter.
    Tarnel::GraphMaterialSystem system;
    const Tarnel::MaterialSystemBase& base = system;
    d = {0, 0, 0, 0};
    EXPECT_FALSE(base.incrementMaterialDepth(BRDF_LAMBERT, {1, 0, 0, 0}, &d));
    EXPECT_TRUE(base.incrementMaterialDepth(BRDF_LAMBERT, {1, 0, 0, 0}, &d));
}

TEST(ClosureDispatch, RelativeIorAndNestedStack)
{
    Tarnel::MaterialStack stack;
    Tarnel::ShaderInputs in;
    in.m_ng = kNormal;
    in.m_inVec = make_float4(0.f, 0.f, -1.f, 0.f);

    // Entering glass from vacuum: relative 1.5, pushed.
    stack.updateInputInfo(3, 1.5f, in);
    ClosureParams p = dispRecord(BRDF_REFRACT);
    updateMaterialData(&in, 3, 1.5f, &p, &stack.data());
    EXPECT_FLOAT_EQ(p.m_params.m_refraction.m_ior, 1.5f);
    EXPECT_EQ(stack.data().m_materialIdxStack[0], 3);

    // Water (1.33) inside the glass: entering, 1.33 / 1.5.
    stack.updateInputInfo(5, 1.33f, in);
    p = dispRecord(BRDF_MICROFACET_REFRACTION);
    updateMaterialData(&in, 5, 1.33f, &p, &stack.data());
    EXPECT_FLOAT_EQ(p.m_params.m_microfacet.m_ior, 1.33f / 1.5f);
    EXPECT_EQ(stack.data().m_materialIdxStack[1], 5);

    // The glass surface hidden inside the water: ignored, never exactly 1.
    in.m_inVec = make_float4(0.f, 0.f, 1.f, 0.f);
    stack.updateInputInfo(3, 1.5f, in);
    EXPECT_EQ(in.m_ignoringIor, 1);
    p = dispRecord(BRDF_MICROFACET_ANISOTROPIC_REFRACTION);
    updateMaterialData(&in, 3, 1.5f, &p, &stack.data());
    EXPECT_EQ(p.m_params.m_microfacet.m_ior, 1.00001f);
    EXPECT_EQ(stack.data().m_materialIdxStack[0], 5); // glass popped, water shifted down

    // A leaving hit seen through an inverted normal divides the other way.
    in.m_ignoringIor = 0;
    in.m_normalIsInverted = 1;
    in.m_outsideIor = 1.2f;
    in.m_isEntering = 1;
    p = dispRecord(BRDF_REFRACT);
    updateMaterialData(&in, 8, 1.2f, &p, &stack.data());
    EXPECT_EQ(p.m_params.m_refraction.m_ior, 1.00001f);

    // Non-refracting types and an index of 0 change neither record nor stack.
    const Tarnel::MaterialStack::StackData before = stack.data();
    for (int type : {BRDF_LAMBERT, BRDF_REFLECT, BRDF_REFRACT})
    {
        p = dispRecord(type);
        const float iorBefore = p.m_params.m_microfacet.m_ior;
        updateMaterialData(&in, 9, type == BRDF_REFRACT ? 0.f : 1.7f, &p, &stack.data());
        if (type != BRDF_REFRACT)
        {
            EXPECT_EQ(p.m_params.m_microfacet.m_ior, iorBefore);
        }
    }
    for (int i = 0; i < MATERIAL_STACK_SIZE; ++i)
        EXPECT_EQ(stack.data().m_materialIdxStack[i], before.m_materialIdxStack[i]);
}

// The path loop calls the material update only for the types
// closureEntersOrLeavesMedium names: for every other type the update must
// leave record and stack as they are, and for those types it must not.
TEST(ClosureDispatch, OnlyTheMediumTypesUpdateRecordOrStack)
{
    Tarnel::ShaderInputs in;
    in.m_ng = kNormal;
    in.m_inVec = make_float4(0.f, 0.f, -1.f, 0.f);
    for (int type = 0; type <= static_cast<int>(BRDF_MICROFACET_BECKMANN) + 4; ++type)
    {
        SCOPED_TRACE(type);
        Tarnel::MaterialStack stack;
        stack.updateInputInfo(3, 1.5f, in);
        ClosureParams p = dispRecord(type);
        const ClosureParams recordBefore = p;
        const Tarnel::MaterialStack::StackData stackBefore = stack.data();
        updateMaterialData(&in, 3, 1.5f, &p, &stack.data());
        const bool changed = std::memcmp(&p, &recordBefore, sizeof p) != 0 ||
                             std::memcmp(&stack.data(), &stackBefore, sizeof stackBefore) != 0;
        EXPECT_EQ(changed, closureEntersOrLeavesMedium(type));
    }
}

TEST(ClosureDispatch, NormalMapAndAdaption)
{
    Tarnel::ShaderInputs in;
    in.m_n = normalize3(make_float4(0.1f, 0.2f, 1.f, 0.f));
    in.m_dpdu = make_float4(2.f, 0.f, 0.f, 0.f);
    in.m_dpdv = make_float4(0.f, 3.f, 0.f, 0.f);
    expectNear(normalmapImpl(make_float4(0.9f, 0.1f, 0.3f, 1.f), 0.f, make_float4(0, 0, 0, 0), &in), in.m_n, 0.f);
    expectNear(normalmapImpl(make_float4(0.5f, 0.5f, 1.f, 1.f), 1.f, make_float4(0, 0, 0, 0), &in), in.m_n, 1e-6f);
    // A texel leaning along +u leans the normal towards dpdu; the flip turns it.
    float4 leaning = normalmapImpl(make_float4(1.f, 0.5f, 1.f, 1.f), 1.f, make_float4(0, 0, 0, 0), &in);
    float4 flipped = normalmapImpl(make_float4(1.f, 0.5f, 1.f, 1.f), 1.f, make_float4(1, 0, 0, 0), &in);
    EXPECT_GT(leaning.x, in.m_n.x);
    EXPECT_LT(flipped.x, in.m_n.x);
    EXPECT_NEAR(dot3(leaning, leaning), 1.f, 1e-5f);

    const float4 ng = kNormal;
    // Mirror direction above ng: unchanged.
    const float4 s = normalize3(make_float4(0.1f, 0.f, 1.f, 0.f));
    const float4 in1 = closuretest::arrivingFrom(20.f);
    expectNear(shadingNormalAdaption(in1, ng, s), s, 0.f);
    // Grazing view with a tilted normal: the mirror direction is lifted onto
    // the tangent plane and the result reflects the view into it.
    const float4 tilted = normalize3(make_float4(0.25f, 0.f, 1.f, 0.f));
    const float4 grazing = normalize3(make_float4(1.f, 0.f, -0.3f, 0.f));
    float4 a = shadingNormalAdaption(grazing, ng, tilted);
    float4 r = grazing - 2.f * dot3(a, grazing) * a;
    EXPECT_NEAR(r.z, 0.f, 1e-5f);
    EXPECT_NEAR(dot3(a, a), 1.f, 1e-5f);
    // A view from below the geometric surface gives ng.
    expectNear(shadingNormalAdaption(normalize3(make_float4(1.f, 0.f, 0.3f, 0.f)), ng, tilted), ng, 0.f);
}

TEST(ClosureDispatch, VolumeAccessors)
{
    ClosureParams p{};
    setVolumeProps(&p, make_float4(-1.f, 2.f, 3.f, 9.f), make_float4(1.f, -2.f, 0.f, 0.f),
                   make_float4(0.f, 0.f, -5.f, 0.f), make_float4(-0.5f, 0.2f, 0.f, 0.f));
    float4 sS, sA, e, g;
    getVolumeProps(&p, &sS, &sA, &e, &g);
    expectNear(sS, make_float4(0.f, 2.f, 3.f, 0.f), 0.f);
    expectNear(sA, make_float4(1.f, 0.f, 0.f, 0.f), 0.f);
    expectNear(e, make_float4(0.f, 0.f, 0.f, 0.f), 0.f);
    expectNear(g, make_float4(-0.5f, 0.2f, 0.f, 0.f), 0.f);
    setVolumeFlags(&p, 0.f);
    EXPECT_EQ(getVolumeFlags(&p), VFLAGS_SINGLE_SCATTER);
    setVolumeFlags(&p, 1.f);
    EXPECT_EQ(getVolumeFlags(&p), VFLAGS_NONE);
    setGridIdx(&p, 12345u);
    setEmissionGridIdx(&p, 77u);
    EXPECT_EQ(getGridIdx(&p), 12345u);
    EXPECT_EQ(getEmissionGridIdx(&p), 77u);
}
} // namespace
