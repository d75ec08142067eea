// The environment samplers: the summed-area table the kernels read, the
// densities of sampled directions, and estimates over known maps.
#include "Integrator/LightSceneFixture.h"

#include "Core/KernelLibrary.h"
#include "Integrator/IntegratorCpu/EnvLightSampler.h"
#include "Integrator/IntegratorCpu/EnvLightSamplerIs.h"
#include "Integrator/IntegratorCpu/EnvLightSamplerSAT.h"

#include <cmath>
#include <random>

namespace
{
using namespace TarnelNext;
using lightscenetest::LightScene;
using lightscenetest::MapTexture;

constexpr double kEnvTestPi = 3.14159265358979;

// Four draws in [0, 1). A float distribution may round up to 1, so each is held at 0.99999994, the
// largest float below 1. The braced list is evaluated from left to right, so a seed gives the same
// four values in the same places.
float4 uniformXi(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.f, 1.f);
    return {std::min(u(rng), 0.99999994f), std::min(u(rng), 0.99999994f), std::min(u(rng), 0.99999994f),
            std::min(u(rng), 0.99999994f)};
}

// The mean of L / pdf over n draws (L the first channel).
template <typename S>
double meanOverPdf(const S& s, int n)
{
    // The fixed seed gives every sampler passed in the same sequence, so a failure repeats.
    std::mt19937 rng(11);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        float4 d;
        float pdf = 0.f;
        const float4 l = s.sample({}, uniformXi(rng), d, pdf);
        EXPECT_TRUE(std::isfinite(pdf));
        // A draw with zero density adds nothing but still counts in n. Leaving it out of the
        // divisor too would push the mean up.
        if (pdf > 0.f) sum += double(l.x) / double(pdf);
    }
    return sum / n;
}

TEST(EnvSat, OneBrightTexelIsPickedAQuarterOfTheTimeAndTheTableEndsAtTheMaximum)
{
    LightScene scene;
    MapTexture tex(5, 5);
    tex.set(2, 2, {3.f, 3.f, 3.f, 1.f});
    const EnvLightSamplerSAT s(scene.env(&tex));
    const auto& t = s.getTable();
    ASSERT_EQ(t.getSize(), 25u);
    // Entry 24 is the last of 5 x 5 and holds the sum over the whole map, scaled to the full
    // 32-bit range.
    EXPECT_EQ(t[24], 0xFFFFFFFFu);
    const int2 res{5, 5};
    const double total = SAT_getSum(t.getPtr(), res, 0, 0, 4, 4);
    // The chance of one texel: the sum over a rectangle whose two inclusive corners are that
    // texel, divided by the sum of the map.
    auto texel = [&](int x, int y) { return SAT_getSum(t.getPtr(), res, x, y, x, y) / total; };
    // The single texel is spread 1:2:1 along both axes: 4/16 in the centre, 2/16 at the four sides
    // and 1/16 at the four corners, together 1. Texel (0, 0) lies two steps away and gets nothing.
    EXPECT_NEAR(texel(2, 2), 0.25, 1e-6);
    EXPECT_NEAR(texel(1, 2), 0.125, 1e-6);
    EXPECT_NEAR(texel(3, 3), 0.0625, 1e-6);
    EXPECT_EQ(texel(0, 0), 0.0);

    // Frequencies of 100k draws follow the table.
    std::mt19937 rng(3);
    std::vector<int> hits(25, 0);
    const int n = 100000;
    for (int i = 0; i < n; ++i)
    {
        float4 d;
        float pdf = 0.f;
        s.sample({}, uniformXi(rng), d, pdf);
        const int2 xy = EnvLightSamplerBase::crdToTexel(EnvLightSamplerBase::dirToCrd(d), res);
        ++hits[size_t(xy.y * 5 + xy.x)];
    }
    double chi2 = 0.0;
    int bins = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
        {
            const double e = texel(x, y) * n;
            // A texel without weight must not be drawn at all, and its expected count of 0 could
            // not divide the chi-square term.
            if (e == 0.0)
            {
                EXPECT_EQ(hits[size_t(y * 5 + x)], 0);
                continue;
            }
            chi2 += (hits[size_t(y * 5 + x)] - e) * (hits[size_t(y * 5 + x)] - e) / e;
            ++bins;
        }
    EXPECT_EQ(bins, 9);
    EXPECT_LT(chi2, 30.0); // 8 degrees of freedom
}

TEST(EnvSat, SampledDensityIsTheDensityOfTheReturnedDirection)
{
    LightScene scene;
    MapTexture tex(16, 8);
    std::mt19937 fill(5);
    std::uniform_real_distribution<float> u(0.f, 4.f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) tex.set(x, y, {u(fill), u(fill), u(fill), 1.f});
    EnvLight* light = scene.env(&tex);
    const EnvLightSamplerSAT sat(light);
    const EnvLightSamplerIs is(light);
    const EnvLightSampler plain(light);
    const EnvLightSamplerBase* samplers[] = {&sat, &is, &plain};
    std::mt19937 rng(9);
    for (const EnvLightSamplerBase* s : samplers)
        for (int i = 0; i < 2000; ++i)
        {
            float4 d;
            float pdf = 0.f;
            const float4 l = s->sample({}, uniformXi(rng), d, pdf);
            ASSERT_GT(pdf, 0.f);
            // The tolerance is relative because the densities differ from texel to texel with the
            // random map.
            EXPECT_NEAR(s->getPdf({}, d), pdf, 2e-3f * pdf);
            const float4 e = s->evaluate(d);
            EXPECT_FLOAT_EQ(e.x, l.x);
        }
}

TEST(EnvSat, UniformMapsEstimateFourPi)
{
    // One texel and one row are the smallest tables, where wrapping and row lookups have no
    // neighbour to use. A constant radiance of 1 integrates to the area of the unit sphere, 4 pi,
    // at every resolution.
    for (const int2 res : {int2{1, 1}, int2{2, 1}, int2{512, 256}})
    {
        SCOPED_TRACE(res.x);
        LightScene scene;
        MapTexture tex(res.x, res.y);
        tex.fill({1.f, 1.f, 1.f, 1.f});
        EnvLight* light = scene.env(&tex);
        EXPECT_NEAR(meanOverPdf(EnvLightSamplerSAT(light), 200000), 4.0 * kEnvTestPi, 0.01 * 4.0 * kEnvTestPi);
        EXPECT_NEAR(meanOverPdf(EnvLightSamplerIs(light), 200000), 4.0 * kEnvTestPi, 0.01 * 4.0 * kEnvTestPi);
        EXPECT_NEAR(meanOverPdf(EnvLightSampler(light), 200000), 4.0 * kEnvTestPi, 0.01 * 4.0 * kEnvTestPi);
    }
}

TEST(EnvSat, BlackMapsGiveZeroDensityAndPolesStayFinite)
{
    LightScene scene;
    MapTexture black(8, 4);
    EnvLight* dark = scene.env(&black);
    const EnvLightSamplerSAT sat(dark);
    const EnvLightSamplerIs is(dark);
    for (const EnvLightSamplerBase* s : std::initializer_list<const EnvLightSamplerBase*>{&sat, &is})
    {
        float4 d;
        // Starting at -1 shows that the sampler itself wrote the 0.
        float pdf = -1.f;
        s->sample({}, {0.3f, 0.6f, 0.5f, 0.5f}, d, pdf);
        EXPECT_EQ(pdf, 0.f);
        EXPECT_EQ(s->getPdf({}, {0.f, 0.f, 1.f, 0.f}), 0.f);
    }
    // A black map has a total of 0, so there is nothing to scale and the last entry stays 0
    // instead of the maximum.
    for (uint64_t i = 0; i < sat.getTable().getSize(); ++i) EXPECT_EQ(sat.getTable()[i], 0u);

    MapTexture grey(8, 4);
    grey.fill({1.f, 1.f, 1.f, 1.f});
    EnvLight* light = scene.env(&grey);
    const EnvLightSamplerSAT s(light);
    // The rows of a latitude-longitude map shrink to a point at the poles, where a density per
    // solid angle could divide by zero.
    for (const float4 pole : {float4{0.f, 1.f, 0.f, 0.f}, float4{0.f, -1.f, 0.f, 0.f}})
    {
        const float p = s.getPdf({}, pole);
        EXPECT_TRUE(std::isfinite(p));
        EXPECT_GT(p, 0.f);
    }
    // Row 0 of a map is the bottom (-y), its last row the top.
    MapTexture top(4, 4);
    for (int x = 0; x < 4; ++x) top.set(x, 3, {1.f, 1.f, 1.f, 1.f});
    const EnvLightSamplerSAT upper(scene.env(&top));
    EXPECT_EQ(upper.evaluate({0.f, 1.f, 0.f, 0.f}).x, 1.f);
    EXPECT_EQ(upper.evaluate({0.f, -1.f, 0.f, 0.f}).x, 0.f);
    // The top row weighs 1, the row below it and, wrapped, row 0 1/2 each:
    // three quarters of the draws point up.
    std::mt19937 rng(2);
    int up = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i)
    {
        float4 d;
        float pdf = 0.f;
        upper.sample({}, uniformXi(rng), d, pdf);
        up += d.y >= 0.f;
    }
    // (1 + 1/2) / (1 + 1/2 + 1/2) = 0.75. The standard error over 20,000 draws is about 0.003, so
    // 0.02 leaves ample room.
    EXPECT_NEAR(double(up) / n, 0.75, 0.02);
}

TEST(EnvIs, BisectionStopsAtAnEqualEntry)
{
    LightScene scene;
    MapTexture tex(4, 1);
    tex.fill({1.f, 1.f, 1.f, 1.f});
    const EnvLightSamplerIs s(scene.env(&tex));
    ASSERT_EQ(s.getCdf().getSize(), 5u);
    // Four equal texels give the entries 0, 0.25, 0.5, 0.75 and 1. An xi equal to an entry picks
    // the texel that starts there (0.25 gives 1), and one between two entries picks the lower (0.6
    // gives 2).
    const std::pair<float, uint64_t> rows[] = {{0.f, 0}, {0.25f, 1}, {0.5f, 2}, {0.6f, 2}, {0.99f, 3}};
    for (const auto& [xi, k] : rows) EXPECT_EQ(s.find(xi), k) << xi;
}
} // namespace
