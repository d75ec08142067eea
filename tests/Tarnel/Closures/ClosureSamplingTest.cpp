// Sampled directions of each closure lobe against its density (chi-square),
// the sample's value against Evaluate, and the energy of reflection lobes.
#include "ClosureTestSupport.h"

#include <string>

namespace
{
using namespace closuretest;
using Tarnel::float4;

// Puts lobes with different parameter lists behind one set of signatures. The closures carry
// roughness, tangent and the like, so both parameterised tests need only the two directions and a
// generator. The three functions of an entry must be built from the same parameters, since the
// tests compare them with each other.
struct Lobe
{
    // Points at a string literal, so copies of a Lobe can share it without owning it.
    const char* name;
    // Samples one direction; value is the scalar value of the sample.
    std::function<Sampled(float4 inVec, Tarnel::RandomNumberGenBase* rng, float* value)> sample;
    // Density per unit solid angle of drawing outVec for this inVec, without needing a generator.
    std::function<float(float4 inVec, float4 outVec)> pdf;
    // The value without the cosine factor; the energy test multiplies the cosine in itself.
    std::function<float(float4 inVec, float4 outVec)> evaluate;
    bool reflection; // one-sided: energy bounded by 1
};

// The lambdas outlive this function and its loop variables, which is why parameters are captured
// by value. Capturing by reference would leave dangling references once the list is returned.
std::vector<Lobe> lobes()
{
    std::vector<Lobe> l;
    for (int type : {0, 1, 2})
    {
        const float r = 0.6f; // squared to 0.36
        // The order of the names follows the type index passed to the three functions: 0, 1, 2.
        l.push_back({type == 0 ? "GGX" : (type == 1 ? "Beckmann" : "BlinnPhong"),
                     [=](float4 in, Tarnel::RandomNumberGenBase* g, float* v) {
                         // The colour result is reduced to its x lane, here and in the Evaluate
                         // lambda, to fit the scalar interface.
                         Sampled s;
                         *v = MicrofacetSample(r, kNormal, in, &s.dir, &s.pdf, type, g).x;
                         return s;
                     },
                     [=](float4 in, float4 out) { return MicrofacetGetPdf(r, kNormal, in, out, type); },
                     [=](float4 in, float4 out) { return MicrofacetEvaluate(r, kNormal, in, out, type); }, true});
    }
    for (float aniso : {0.f, 0.8f})
    {
        const float r = 0.55f, rot = 0.1f;
        // The decimal point of 0.8 is left out because the name becomes part of a test name, where
        // only letters, digits and underscores are allowed.
        l.push_back({aniso == 0.f ? "AnisoReflect0" : "AnisoReflect08",
                     [=](float4 in, Tarnel::RandomNumberGenBase* g, float* v) {
                         Sampled s;
                         *v = MicrofacetAnisoReflectSample(1.5f, r, aniso, kTangent, rot, kNormal, in, &s.dir, &s.pdf, g);
                         return s;
                     },
                     [=](float4 in, float4 out) {
                         return MicrofacetAnisoReflectGetPdf(1.5f, r, aniso, kTangent, rot, kNormal, in, out);
                     },
                     [=](float4 in, float4 out) {
                         return MicrofacetAnisoReflectEvaluate(1.5f, r, aniso, kTangent, rot, kNormal, in, out);
                     },
                     true});
    }
    {
        // Unequal roughness along the two axes plus a rotation make the result depend on the
        // azimuth, so a mix-up of the axes can show.
        const float rx = 0.3f, ry = 0.15f, rot = 0.4f;
        l.push_back({"Ward",
                     [=](float4 in, Tarnel::RandomNumberGenBase* g, float* v) {
                         Sampled s;
                         *v = WardSample(kTangent, rx, ry, rot, kNormal, in, &s.dir, &s.pdf, g);
                         return s;
                     },
                     [=](float4 in, float4 out) { return WardGetPdf(kTangent, rx, ry, rot, kNormal, in, out); },
                     [=](float4 in, float4 out) { return WardEvaluate(kTangent, rx, ry, rot, kNormal, in, out); },
                     true});
    }
    // A reflectance of 1 puts the energy test at its limit: nothing is absorbed that could hide a
    // gain.
    const float4 rho = Tarnel::make_float4(1.f, 1.f, 1.f, 1.f);
    // The density is written out as cosine over pi and depends on neither the roughness nor the
    // incoming direction. A cosine of 0.5 gives about 0.159.
    l.push_back({"OrenNayar",
                 [=](float4 in, Tarnel::RandomNumberGenBase* g, float* v) {
                     Sampled s;
                     *v = OrenNayarSample(0.7f, kNormal, in, &s.dir, &s.pdf, rho, g).x;
                     return s;
                 },
                 [](float4, float4 out) { return std::fabs(dot3(kNormal, out)) / PI; },
                 [=](float4 in, float4 out) { return OrenNayarEvaluate(0.7f, kNormal, in, out, rho).x; }, true});
    l.push_back({"Lambert",
                 [](float4 in, Tarnel::RandomNumberGenBase* g, float* v) {
                     Sampled s;
                     *v = LambertSample(kNormal, in, &s.dir, &s.pdf, g).x;
                     return s;
                 },
                 [](float4, float4 out) { return std::fabs(dot3(kNormal, out)) / PI; },
                 [](float4 in, float4 out) { return LambertEvaluate(kNormal, in, out); }, true});
    return l;
}

// Holds no state; it exists to give the TEST_P cases their parameter type.
class SampledLobe : public ::testing::TestWithParam<Lobe>
{
};

TEST_P(SampledLobe, DirectionsFollowThePdfAndValuesEqualEvaluate)
{
    const Lobe& lobe = GetParam();
    for (float theta : {15.f, 50.f, 75.f})
    {
        const float4 in = arrivingFrom(theta, 30.f);
        // The seed is fixed per angle, 1249 for 15 degrees, so a failure repeats on the next run.
        TestRng rng(1234u + static_cast<uint32_t>(theta));
        int checked = 0;
        const ChiSquare c = chiSquare(
            [&] {
                float value = 0;
                Sampled s = lobe.sample(in, &rng, &value);
                // Draws with zero density or a direction not above the surface have no pair to
                // compare. The cap of 2000 limits the pointwise checks, not the samples of the
                // chi-square.
                if (s.pdf > 0.f && s.dir.z > 0.f && checked < 2000)
                {
                    ++checked;
                    const float pdf = lobe.pdf(in, s.dir);
                    const float eval = lobe.evaluate(in, s.dir);
                    // The tolerance is absolute up to 1 and relative beyond it: a density of 0.5
                    // may differ by 0.002, one of 10 by 0.02.
                    EXPECT_NEAR(s.pdf, pdf, 2e-3f * std::max(1.f, pdf)) << lobe.name << " theta " << theta;
                    EXPECT_NEAR(value, eval, 2e-3f * std::max(1.f, eval)) << lobe.name << " theta " << theta;
                }
                // Every draw is returned, also those skipped above, so the statistic sees the
                // sampler's unfiltered output.
                return s;
            },
            [&](float4 out) { return lobe.pdf(in, out); }, 200000);
        EXPECT_LT(c.statistic, c.critical) << lobe.name << " at " << theta << " degrees";
        EXPECT_GT(c.missingMass, -0.01) << lobe.name << ": the density integrates above 1";
        // Without this, a sampler that hardly ever gives a usable direction would pass the
        // comparisons by skipping them.
        EXPECT_GT(checked, 100) << lobe.name;
    }
}

// The integral of f cos over the sphere, by a fine quadrature in
// (cos theta, phi), stays at most 1 for reflection lobes.
TEST_P(SampledLobe, ReflectedEnergyIsAtMostOne)
{
    const Lobe& lobe = GetParam();
    const int nc = 400, np = 400;
    for (float theta : {0.f, 30.f, 60.f, 80.f})
    {
        const float4 in = arrivingFrom(theta, 10.f);
        double sum = 0;
        for (int i = 0; i < nc; ++i)
            for (int j = 0; j < np; ++j)
            {
                // Cell midpoints, from 0.00125 to 0.99875, so the grazing direction with cosine 0
                // is never evaluated. Only directions with positive z are visited.
                const double c = (i + 0.5) / nc;
                const double phi = 2 * 3.14159265358979 * (j + 0.5) / np;
                const double s = std::sqrt(1 - c * c);
                const float4 w = Tarnel::make_float4(static_cast<float>(s * std::cos(phi)),
                                                     static_cast<float>(s * std::sin(phi)), static_cast<float>(c), 0.f);
                // With the cosine as integration variable the solid angle element is dc dphi, so
                // no sine factor appears.
                sum += lobe.evaluate(in, w) * c;
            }
        // Each cell covers 1/400 times 2 pi/400, about 3.93e-5. A constant value of 1/pi sums to
        // about 25465 and gives an albedo of 1.
        const double albedo = sum * (1.0 / nc) * (2 * 3.14159265358979 / np);
        EXPECT_LE(albedo, 1.0 + 1e-2) << lobe.name << " at " << theta << " degrees";
        // A lobe that evaluates to 0 everywhere would satisfy the upper bound alone.
        EXPECT_GT(albedo, 0.0) << lobe.name << " at " << theta << " degrees";
    }
}

INSTANTIATE_TEST_SUITE_P(Closures, SampledLobe, ::testing::ValuesIn(lobes()),
                         [](const ::testing::TestParamInfo<Lobe>& i) { return std::string(i.param.name); });

// Each distribution draws its own half vectors: the same draws give other
// directions for GGX, Beckmann and Blinn-Phong.
TEST(MicrofacetSample, EachDistributionDrawsItsOwnHalfVectors)
{
    const float4 in = arrivingFrom(40.f);
    float4 out[3];
    for (int type = 0; type < 3; ++type)
    {
        // Created anew for each type so that all three get the same two draws and only the
        // distribution can change the direction.
        ListRng rng({0.3f, 0.6f});
        float pdf = 0;
        MicrofacetSample(0.5f, kNormal, in, &out[type], &pdf, type, &rng);
        EXPECT_NEAR(pdf, MicrofacetGetPdf(0.5f, kNormal, in, out[type], type), 1e-3f * std::max(1.f, pdf));
    }
    EXPECT_NE(out[0], out[1]);
    EXPECT_NE(out[0], out[2]);
    EXPECT_NE(out[1], out[2]);
}

// Both refraction samplers report the value and density that Evaluate and
// GetPdf give the direction they drew.
TEST(MicrofacetRefraction, SampledPairsCarryFiniteNonNegativeWeights)
{
    TestRng rng(99);
    for (float ior : {1.5f, 1.f / 1.5f})
        for (float theta : {10.f, 45.f, 70.f})
        {
            const float4 in = arrivingFrom(theta);
            // Counts the anisotropic sampler's draws only. For ior 1/1.5 at 45 degrees the sine of
            // the refracted angle would be 0.707 * 1.5 = 1.06, so the count must stay 0; at 10
            // degrees it is 0.26 and some must get through.
            int transmitted = 0;
            for (int i = 0; i < 2000; ++i)
            {
                float4 out;
                // A negative start makes the check below fail if the first sampler leaves the
                // density unwritten.
                float pdf = -1;
                const float v = MicrofacetAnisoRefractSample(ior, 0.5f, 0.3f, kTangent, 0.f, kNormal, in, &out, &pdf, &rng);
                ASSERT_TRUE(std::isfinite(v) && v >= 0.f && std::isfinite(pdf) && pdf >= 0.f);
                // A density of 0 marks a draw without a usable direction, so out is not examined
                // then.
                if (pdf > 0.f)
                {
                    ++transmitted;
                    EXPECT_LT(dot3(out, kNormal), 0.f);
                    const float e = MicrofacetAnisoRefractEvaluate(ior, 0.5f, 0.3f, kTangent, 0.f, kNormal, in, out);
                    const float p = MicrofacetAnisoRefractGetPdf(ior, 0.5f, 0.3f, kTangent, 0.f, kNormal, in, out);
                    EXPECT_NEAR(v, e, 2e-3f * std::max(1.f, e)) << ior << " " << theta;
                    EXPECT_NEAR(pdf, p, 2e-3f * std::max(1.f, p)) << ior << " " << theta;
                }
                // Draws from the same generator as the anisotropic call, so changing how many
                // numbers either sampler takes shifts the later draws of both.
                const float4 iso = MicrofacetRefrSample(ior, 0.3f, kNormal, in, &out, &pdf, &rng);
                ASSERT_TRUE(std::isfinite(iso.x) && iso.x >= 0.f && std::isfinite(pdf) && pdf >= 0.f);
                if (pdf > 0.f)
                {
                    EXPECT_LT(dot3(out, kNormal), 0.f);
                    const float e = MicrofacetRefrEvaluate(ior, 0.3f, kNormal, in, out);
                    const float p = MicrofacetRefrGetPdf(ior, 0.3f, kNormal, in, out);
                    EXPECT_NEAR(iso.x, e, 2e-3f * std::max(1.f, e)) << ior << " " << theta;
                    EXPECT_NEAR(pdf, p, 2e-3f * std::max(1.f, p)) << ior << " " << theta;
                }
            }
            // Past the critical angle of the macro surface nothing refracts.
            if (std::sin(theta * 3.14159265f / 180.f) / ior > 1.f)
                EXPECT_EQ(transmitted, 0) << ior << " " << theta;
            else
                EXPECT_GT(transmitted, 0) << ior << " " << theta;
        }
}
} // namespace
