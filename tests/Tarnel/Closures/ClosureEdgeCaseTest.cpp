// Fresnel terms, singular closures and the degenerate inputs of the closure
// functions.
#include "ClosureTestSupport.h"

#include <limits>

namespace
{
using namespace closuretest;
using Tarnel::float4;
using Tarnel::make_float4;

// Compares x, y and z and ignores w, so a test that cares about w has to check it separately. The
// EXPECT form lets a mismatch in one component leave the other two still reported.
void expectNear3(const float4& a, const float4& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Fresnel, DielectricTermsAndTotalInternalReflection)
{
    // Starting at 7, a value the function does not produce in this test, tells "left alone" apart
    // from a written 0 or 1.
    unsigned int tir = 7;
    // An eta of 0 counts as full reflection: the result is 1 although no flag is raised, so a
    // caller can't rely on tir alone to explain a reflectance of 1.
    EXPECT_EQ(evalFresnelDielectric(0.5f, 0.f, &tir), 1.f);
    EXPECT_EQ(tir, 7u) << "eta 0 leaves tir unwritten";
    EXPECT_NEAR(evalFresnelDielectric(1.f, 1.f, &tir), 0.f, 1e-7f);
    EXPECT_EQ(tir, 0u);
    // Normal incidence: ((eta - 1) / (eta + 1))^2.
    EXPECT_NEAR(evalFresnelDielectric(1.f, 1.5f, &tir), 0.04f, 1e-6f);
    // The sign of the cosine does not matter: -1 gives the same (0.5 / 2.5)^2 = 0.04 as +1.
    EXPECT_NEAR(evalFresnelDielectric(-1.f, 1.5f, &tir), 0.04f, 1e-6f);
    // Leaving glass at 60 degrees: g^2 < 0.
    EXPECT_EQ(evalFresnelDielectric(0.5f, 1.f / 1.5f, &tir), 1.f);
    // With c = 0.5 and eta = 1 / 1.5, g^2 = eta^2 - 1 + c^2 = 0.444 - 1 + 0.25 = -0.306, so no
    // transmitted ray exists and the flag is set along with the reflectance of 1.
    EXPECT_EQ(tir, 1u);

    float4 out;
    const float4 in = arrivingFrom(60.f);
    // From inside glass (the ray arrives from below the normal) at 60 degrees.
    const float4 inBelow = make_float4(in.x, in.y, -in.z, 0.f);
    // The return value is the transmitted share, 0 here because sin 60 * 1.5 = 1.30 exceeds 1. The
    // function still fills out, with the mirror direction, so a caller must look at the return
    // value or tir before treating out as a refracted ray.
    EXPECT_EQ(fresnelRefraction(inBelow, kNormal, 1.5f, &out, &tir), 0.f);
    EXPECT_EQ(tir, 1u);
    expectNear3(out, make_float4(inBelow.x, inBelow.y, -inBelow.z, 0.f));
    // Straight through at eta 1.
    const float t = fresnelRefraction(in, kNormal, 1.f, &out, &tir);
    EXPECT_EQ(tir, 0u);
    EXPECT_NEAR(t, 1.f, 1e-6f);
    expectNear3(out, in);
    // Snell's law at eta 1.5.
    fresnelRefraction(in, kNormal, 1.5f, &out, &tir);
    // Dividing by the length of out makes this a check of the angle alone, whatever the length of
    // the result: 0.866 / 1.5 = 0.577.
    EXPECT_NEAR(std::sqrt(out.x * out.x + out.y * out.y) / Tarnel::length3(out), std::sin(60.f * 3.14159265f / 180.f) / 1.5f,
                1e-5f);

    unsigned int inside = 9;
    // An eta of 0 returns the incoming direction unbent. The 9 in inside must be replaced by 0,
    // since the ray arrives on the side the normal points to.
    expectNear3(fresnelDielectric(0.f, kNormal, in, &inside, &tir), in);
    EXPECT_EQ(inside, 0u);
    EXPECT_EQ(tir, 0u);
    // The same angle from below the normal reports both facts at once: the ray is inside, and at
    // 1.5 it is totally reflected.
    fresnelDielectric(1.5f, kNormal, inBelow, &inside, &tir);
    EXPECT_EQ(inside, 1u);
    EXPECT_EQ(tir, 1u);
}

TEST(MicrofacetRefraction, TotalInternalReflectionGivesZeros)
{
    const float4 in = arrivingFrom(60.f);
    const float4 inBelow = make_float4(in.x, in.y, -in.z, 0.f);
    const float4 out = make_float4(0.3f, 0.f, 0.95f, 0.f);
    // ior 1.5 flipped to 1/1.5 for a view below n: eta = 1.5, sin 60 * 1.5 > 1.
    EXPECT_EQ(MicrofacetRefrEvaluate(1.5f, 0.3f, kNormal, inBelow, out), 0.f);
    EXPECT_EQ(MicrofacetRefrGetPdf(1.5f, 0.3f, kNormal, inBelow, out), 0.f);
    // From above the pair refracts through a micro-normal facing the view.
    EXPECT_GT(MicrofacetRefrEvaluate(1.5f, 0.3f, kNormal, in, make_float4(-0.4f, 0.f, -0.9165f, 0.f)), 0.f);
    // A pair whose half vector faces away from the view is no refraction.
    EXPECT_EQ(MicrofacetRefrEvaluate(1.5f, 0.3f, kNormal, in, make_float4(0.2f, 0.f, -0.98f, 0.f)), 0.f);

    // Here the view is above n, so the ior of 1 / 1.5 is used as it is and sin 60 * 1.5 = 1.30
    // again leaves no refracted direction. The fives and the pdf of -1 are markers: pdf must be
    // overwritten with 0 while the direction must stay as it was. Callers therefore have to test
    // the pdf before they use the direction.
    ListRng rng({0.5f, 0.5f});
    float4 sampled = make_float4(5.f, 5.f, 5.f, 0.f);
    float pdf = -1;
    EXPECT_EQ(MicrofacetAnisoRefractSample(1.f / 1.5f, 0.001f, 0.f, kTangent, 0.f, kNormal, in, &sampled, &pdf, &rng), 0.f);
    EXPECT_EQ(pdf, 0.f);
    EXPECT_EQ(sampled, make_float4(5.f, 5.f, 5.f, 0.f)) << "outVec is not written on total internal reflection";
    EXPECT_EQ(MicrofacetRefrSample(1.f / 1.5f, 0.f, kNormal, in, &sampled, &pdf, &rng).x, 0.f);
    EXPECT_EQ(pdf, 0.f);
}

TEST(Microfacet, RoughnessBelowTenToTheMinusFourIsAMirror)
{
    const float4 in = arrivingFrom(35.f, 20.f);
    // The mirror formula is written out here so that the expected direction does not come from the
    // closure functions under test.
    const float4 mirror = in - 2.f * dot3(kNormal, in) * kNormal;
    for (int type : {0, 1, 2})
    {
        ListRng rng({0.4f, 0.7f});
        float4 out;
        float pdf = 0;
        // Squared: 0.005^2 < 1e-4.
        const float4 v = MicrofacetSample(0.005f, kNormal, in, &out, &pdf, type, &rng);
        // The mirror path must consume no random numbers, so anything sharing the generator sees
        // its sequence unshifted.
        EXPECT_EQ(rng.drawn(), 0u);
        expectNear3(out, mirror);
        // This one is fatal because the next check divides by pdf.
        ASSERT_GT(pdf, 0.f);
        // The weight f cos / pdf is the shadowing term, near 1.
        EXPECT_NEAR(v.x * dot3(kNormal, out) / pdf, 1.f, 1e-3f) << type;
        // The sampled value is a scalar spread over the vector, w included, so colour has to be
        // applied by the caller.
        EXPECT_EQ(v.x, v.w);
    }
}

TEST(Microfacet, SquaredRoughnessSwitchAndAbsoluteCosines)
{
    const float4 in = arrivingFrom(30.f), out = make_float4(0.2f, 0.3f, 0.93f, 0.f);
    const float squared = MicrofacetEvaluate(0.5f, kNormal, in, out, 0);
    // The switch is a static member shared by the whole process. It is off for one call only and
    // set back to true before any check runs, so that later tests still see squared roughness.
    // With squaring, 0.5 becomes 0.25, which is what the plain call is given directly.
    Tarnel::GraphMaterialSystem::s_useSquaredRoughness = false;
    const float plain = MicrofacetEvaluate(0.25f, kNormal, in, out, 0);
    Tarnel::GraphMaterialSystem::s_useSquaredRoughness = true;
    EXPECT_FLOAT_EQ(squared, plain);
    // A pair below the surface evaluates like its mirror image above it.
    const float4 inB = make_float4(in.x, in.y, -in.z, 0.f), outB = make_float4(out.x, out.y, -out.z, 0.f);
    EXPECT_FLOAT_EQ(MicrofacetEvaluate(0.5f, kNormal, inB, outB, 1), MicrofacetEvaluate(0.5f, kNormal, in, out, 1));
    // An outgoing direction lying in the surface has cosine 0 and must give 0 instead of a
    // division by zero.
    EXPECT_EQ(MicrofacetEvaluate(0.5f, kNormal, in, make_float4(1.f, 0.f, 0.f, 0.f), 0), 0.f);
}

TEST(Anisotropic, ParameterMappingAndViewsBelowTheSurface)
{
    // With anisotropy 0 both widths are roughness^2; outside [0, 1] it is clamped.
    const float4 in = arrivingFrom(30.f), out = make_float4(-0.3f, 0.2f, 0.93f, 0.f);
    const float a0 = MicrofacetAnisoReflectEvaluate(1.f, 0.5f, 0.f, kTangent, 0.f, kNormal, in, out);
    // -3 is clamped to 0 and so must match a0; the next check does the same at the upper end,
    // where 5 must match 1.
    EXPECT_FLOAT_EQ(MicrofacetAnisoReflectEvaluate(1.f, 0.5f, -3.f, kTangent, 0.f, kNormal, in, out), a0);
    EXPECT_FLOAT_EQ(MicrofacetAnisoReflectEvaluate(1.f, 0.5f, 5.f, kTangent, 0.f, kNormal, in, out),
                    MicrofacetAnisoReflectEvaluate(1.f, 0.5f, 1.f, kTangent, 0.f, kNormal, in, out));
    // Isotropic: a turn of the frame changes nothing.
    EXPECT_NEAR(MicrofacetAnisoReflectEvaluate(1.f, 0.5f, 0.f, kTangent, 0.3f, kNormal, in, out), a0, 1e-4f * a0);

    // A view from below: the one-sided lobe has nothing to give, and the
    // density never comes out negative.
    TestRng rng(3);
    const float4 below = make_float4(in.x, in.y, -in.z, 0.f);
    for (int i = 0; i < 100; ++i)
    {
        float4 o;
        // Resetting pdf to -1 in each round means the 0 has to be written by that very call. The
        // generator lives outside the loop, so the rounds continue one sequence of draws.
        float pdf = -1;
        EXPECT_EQ(MicrofacetAnisoReflectSample(1.f, 0.5f, 0.5f, kTangent, 0.f, kNormal, below, &o, &pdf, &rng), 0.f);
        EXPECT_EQ(pdf, 0.f);
    }
}

TEST(Diffuse, OrenNayarLambertAndWardEdges)
{
    const float4 in = arrivingFrom(40.f, 10.f), out = make_float4(0.3f, -0.4f, 0.87f, 0.f);
    const float4 rho = make_float4(0.2f, 0.5f, 0.9f, 1.f);
    // At roughness 0 the coloured rho must have no influence: all four components come out as 1 /
    // PI, although rho differs in each.
    const float4 on = OrenNayarEvaluate(0.f, kNormal, in, out, rho);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(on[i], 1.f / PI, 1e-6f);
    // Rough surfaces scatter less toward this pair than Lambert.
    EXPECT_LT(OrenNayarEvaluate(1.f, kNormal, in, out, rho).x, 1.f / PI);

    // The Lambert value is a constant with no cosine and no side test, so even a direction
    // straight below the normal gets 1 / PI.
    EXPECT_EQ(LambertEvaluate(kNormal, in, make_float4(0.f, 0.f, -1.f, 0.f)), 1.f / PI);
    TestRng rng(5);
    float4 o;
    float pdf = 0;
    // The value is 1 / PI and the density cos / PI, so value * cos / pdf is 1 for a sample.
    const float4 l = LambertSample(kNormal, in, &o, &pdf, &rng);
    EXPECT_EQ(l, make_float4(1.f / PI, 1.f / PI, 1.f / PI, 1.f / PI));
    EXPECT_NEAR(pdf, dot3(kNormal, o) / PI, 1e-6f);

    // A zero tangent gives Ward no frame to work in; evaluation, density and sampling must all
    // answer 0. The pdf still holds the Lambert density from above, so the sampler has to
    // overwrite it.
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    EXPECT_EQ(WardEvaluate(zero, 0.2f, 0.2f, 0.f, kNormal, in, out), 0.f);
    EXPECT_EQ(WardGetPdf(zero, 0.2f, 0.2f, 0.f, kNormal, in, out), 0.f);
    EXPECT_EQ(WardSample(zero, 0.2f, 0.2f, 0.f, kNormal, in, &o, &pdf, &rng), 0.f);
    EXPECT_EQ(pdf, 0.f);
    // Zero widths must give the same finite value as widths of 1e-5, which keeps the lobe from
    // dividing by zero.
    EXPECT_FLOAT_EQ(WardEvaluate(kTangent, 0.f, 0.f, 0.f, kNormal, in, out),
                    WardEvaluate(kTangent, 1e-5f, 1e-5f, 0.f, kNormal, in, out));
    EXPECT_EQ(WardEvaluate(kTangent, 0.2f, 0.2f, 0.f, kNormal, in, make_float4(0.f, 0.6f, -0.8f, 0.f)), 0.f);
}

TEST(Singular, MirrorRefractionAndTransparency)
{
    float4 out;
    float pdf = 0;
    const float4 in = arrivingFrom(60.f);
    const float c = std::cos(60.f * 3.14159265f / 180.f);
    float4 w = ReflectionSample(kNormal, in, &out, &pdf);
    expectNear3(out, make_float4(in.x, in.y, -in.z, 0.f));
    EXPECT_EQ(pdf, 1.f);
    // The weight carries 1 / cos, here 1 / 0.5 = 2, to cancel the cosine a caller multiplies in: 2
    // * 0.5 = 1.
    EXPECT_NEAR(w.x, 1.f / c, 1e-4f);
    // A ray parallel to the surface would need a weight of 1 / 0. The weight becomes 0 instead,
    // while the pdf stays 1, so pdf alone does not show that the sample is empty.
    w = ReflectionSample(kNormal, make_float4(1.f, 0.f, 0.f, 0.f), &out, &pdf);
    EXPECT_EQ(w, make_float4(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(pdf, 1.f);

    // An ior of 0 behaves like 1: the ray goes straight on with the usual weight of 2 in x, and w
    // stays 0.
    for (float ior : {1.f, 0.f})
    {
        w = RefractionSample(ior, kNormal, in, &out, &pdf);
        expectNear3(out, in);
        EXPECT_EQ(pdf, 1.f);
        EXPECT_NEAR(w.x, 1.f / c, 1e-4f);
        EXPECT_EQ(w.w, 0.f);
    }
    const float4 inBelow = make_float4(in.x, in.y, -in.z, 0.f);
    w = RefractionSample(1.5f, kNormal, inBelow, &out, &pdf);
    // Unlike the grazing mirror above, total internal reflection clears the pdf as well as the
    // weight.
    EXPECT_EQ(pdf, 0.f);
    EXPECT_EQ(w, make_float4(0.f, 0.f, 0.f, 0.f));

    w = TransparentSample(kNormal, in, &out, &pdf);
    // Compared exactly, w included, because the direction is to be passed through and not
    // recomputed.
    EXPECT_EQ(out, in);
    EXPECT_EQ(pdf, 1.f);
    EXPECT_NEAR(w.y, 1.f / c, 1e-4f);
    // A grazing ray carries nothing rather than an infinite weight.
    w = TransparentSample(kNormal, make_float4(0.f, 1.f, 0.f, 0.f), &out, &pdf);
    EXPECT_EQ(w, make_float4(0.f, 0.f, 0.f, 0.f));
}

// Degenerate directions, normals and parameters never produce NaN or inf.
TEST(ClosureFuzz, DegenerateInputsStayFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The list mixes a zero vector, plain axes, directions on both sides, near-grazing ones with z
    // of 1e-9, and NaN, infinite and huge ones. Squaring 1e30 already overflows a float, so
    // normalising it is a case of its own. Entries 0 and 6 are reused below as normals, so their
    // positions matter.
    const std::vector<float4> dirs = {
        make_float4(0.f, 0.f, 0.f, 0.f),     make_float4(1.f, 0.f, 0.f, 0.f),     make_float4(0.f, 0.f, 1.f, 0.f),
        make_float4(0.f, 0.f, -1.f, 0.f),    make_float4(0.6f, 0.f, 0.8f, 0.f),   make_float4(0.6f, 0.f, -0.8f, 0.f),
        make_float4(1.f, 0.f, 1e-9f, 0.f),   make_float4(1.f, 0.f, -1e-9f, 0.f),  make_float4(nan, 0.f, 1.f, 0.f),
        make_float4(inf, 0.f, 1.f, 0.f),     make_float4(1e30f, 1e30f, 1e30f, 0.f)};
    const std::vector<float> scalars = {0.f, 1e-12f, 1e-4f, 0.5f, 1.f, 1.5f, 1e6f, -1.f, -0.5f, nan, inf};
    // Stricter than the name: a finite negative value fails too, since neither a closure value nor
    // a density may be below 0.
    auto finite = [](float v) { return std::isfinite(v) && v >= 0.f; };
    auto finite4 = [&](const float4& v) { return finite(v.x) && finite(v.y) && finite(v.z) && finite(v.w); };
    TestRng rng(11);
    int cases = 0;
    for (const float4& in : dirs)
        for (const float4& out : dirs)
            for (const float4& n : {kNormal, dirs[0], dirs[6]})
                for (float r : scalars)
                {
                    const float a = scalars[static_cast<size_t>(cases) % scalars.size()];
                    // Counted before the checks, so the number printed on failure runs from 1 to
                    // 11 * 11 * 3 * 11 = 3993. The checks are fatal, so the first bad combination
                    // ends the test.
                    ++cases;
                    for (int type : {0, 1, 2})
                    {
                        ASSERT_TRUE(finite(MicrofacetEvaluate(r, n, in, out, type))) << cases;
                        ASSERT_TRUE(finite(MicrofacetGetPdf(r, n, in, out, type))) << cases;
                        // Only the returned value and the pdf are checked; the sampled direction
                        // itself is not.
                        float4 o;
                        float pdf = 0;
                        ASSERT_TRUE(finite4(MicrofacetSample(r, n, in, &o, &pdf, type, &rng))) << cases;
                        ASSERT_TRUE(finite(pdf)) << cases;
                    }
                    float4 o;
                    float pdf = 0;
                    ASSERT_TRUE(finite(MicrofacetRefrEvaluate(a, r, n, in, out))) << cases;
                    ASSERT_TRUE(finite(MicrofacetRefrGetPdf(a, r, n, in, out))) << cases;
                    ASSERT_TRUE(finite4(MicrofacetRefrSample(a, r, n, in, &o, &pdf, &rng)) && finite(pdf)) << cases;
                    // The outgoing direction doubles as the tangent and r as the turn of the
                    // frame, so zero, NaN and infinite values reach those arguments too.
                    ASSERT_TRUE(finite(MicrofacetAnisoReflectEvaluate(a, r, a, out, r, n, in, out))) << cases;
                    ASSERT_TRUE(finite(MicrofacetAnisoReflectGetPdf(a, r, a, out, r, n, in, out))) << cases;
                    // The sampler must stand left of the &&, so that it has run before pdf is
                    // read.
                    ASSERT_TRUE(finite(MicrofacetAnisoReflectSample(a, r, a, out, r, n, in, &o, &pdf, &rng)) && finite(pdf))
                        << cases;
                    ASSERT_TRUE(finite(MicrofacetAnisoRefractEvaluate(a, r, a, out, r, n, in, out))) << cases;
                    ASSERT_TRUE(finite(MicrofacetAnisoRefractGetPdf(a, r, a, out, r, n, in, out))) << cases;
                    pdf = 0;
                    ASSERT_TRUE(finite(MicrofacetAnisoRefractSample(a, r, a, out, r, n, in, &o, &pdf, &rng)) && finite(pdf))
                        << cases;
                    ASSERT_TRUE(finite(WardEvaluate(out, r, a, r, n, in, out))) << cases;
                    ASSERT_TRUE(finite(WardGetPdf(out, r, a, r, n, in, out))) << cases;
                    ASSERT_TRUE(finite(WardSample(out, r, a, r, n, in, &o, &pdf, &rng)) && finite(pdf)) << cases;
                    // kNormal merely fills the colour argument here with finite numbers.
                    ASSERT_TRUE(finite4(OrenNayarEvaluate(r, n, in, out, kNormal))) << cases;
                    ASSERT_TRUE(finite4(OrenNayarSample(r, n, in, &o, &pdf, kNormal, &rng)) && finite(pdf)) << cases;
                    ASSERT_TRUE(finite4(ReflectionSample(n, in, &o, &pdf)) && finite(pdf)) << cases;
                    ASSERT_TRUE(finite4(RefractionSample(r, n, in, &o, &pdf)) && finite(pdf)) << cases;
                    ASSERT_TRUE(finite4(TransparentSample(n, in, &o, &pdf)) && finite(pdf)) << cases;
                }
}
} // namespace
