// Medium steps: the homogeneous free-flight estimate against Beer-Lambert
// per channel, the single-scatter rule, and Henyey-Greenstein sampling
// against its known mean cosine and its density.
#include "ExpectFloat4.h"
#include "Math/VectorMath.h"
#include "World/cpu/RandomNumberGenRNG.h"
#include "World/cpu/VolumeScatter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarnel;
using namespace Tarnel::RtEmbreePtImpl;

// Checks the medium sampling functions statistically and against closed forms, drawing from
// generators with fixed seeds so that a run repeats. homogeneousStep is averaged over many draws
// where the outcome is random, and compared call by call where the weight is fixed.
// sampleHenyeyGreenstein has its direction and density tested on each draw and its mean cosine
// once per value of g.
TEST(VolumeScatter, HomogeneousSlabFollowsBeerLambert)
{
    // A slab of thickness 1.5 with different extinction per channel: the
    // mean weight of the paths that cross it is exp(-sigmaT d) per channel.
    const float4 sigmaS = {0.4f, 0.1f, 0.f, 0.f}, sigmaA = {0.2f, 0.9f, 0.5f, 0.f};
    const float thickness = 1.5f;
    RandomNumberGenRNG rng({12345u, 67890u});
    const int n = 200000;
    double sum[3] = {0, 0, 0};
    int scattered = 0;
    for (int i = 0; i < n; ++i)
    {
        const MediumStep s = homogeneousStep(sigmaS, sigmaA, thickness, 0, false, rng);
        if (s.m_scatter)
        {
            ++scattered;
            EXPECT_LT(s.m_distance, thickness);
            continue;
        }
        EXPECT_EQ(s.m_distance, thickness);
        sum[0] += s.m_weight.x, sum[1] += s.m_weight.y, sum[2] += s.m_weight.z;
    }
    const float sigmaT[3] = {0.6f, 1.0f, 0.5f};
    // The sum is divided by n, not by the number of crossings, so a scattered path counts as zero.
    // sigmaT is sigmaS plus sigmaA: the first channel has 0.4 + 0.2 = 0.6, so its mean is exp(-0.6
    // * 1.5) = exp(-0.9), about 0.407.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / n, std::exp(-sigmaT[c] * thickness), 0.01) << c;
    EXPECT_GT(scattered, 0);
}

TEST(VolumeScatter, SingleScatterAndEmptyMediaOnlyAttenuate)
{
    RandomNumberGenRNG rng({1u, 2u});
    const float4 sigmaS = {1, 1, 1, 0}, sigmaA = {0.5f, 0.5f, 0.5f, 0};
    for (int i = 0; i < 100; ++i)
    {
        const MediumStep s = homogeneousStep(sigmaS, sigmaA, 2.f, 1, true, rng);
        EXPECT_FALSE(s.m_scatter);
        // Extinction is 1 + 0.5 = 1.5 over a distance of 2, hence exp(-3), about 0.05. The fourth
        // component has zero coefficients and keeps weight 1.
        TarnelTest::expectNear(s.m_weight, {std::exp(-3.f), std::exp(-3.f), std::exp(-3.f), 1}, 1e-6f);
    }
    const MediumStep empty = homogeneousStep({0, 0, 0, 0}, {0, 0, 0, 0}, 2.f, 0, false, rng);
    EXPECT_FALSE(empty.m_scatter);
    TarnelTest::expectNear(empty.m_weight, {1, 1, 1, 1}, 0.f);
}

TEST(VolumeScatter, HenyeyGreensteinMeanCosineAndDensity)
{
    const float4 w = Tarnel::normalize3(float4{0.3f, -0.5f, 0.8f, 0.f});
    for (float g : {-0.6f, 0.f, 0.3f, 0.9f})
    {
        RandomNumberGenRNG rng({99u, 7u});
        const int n = 100000;
        double meanCos = 0;
        for (int i = 0; i < n; ++i)
        {
            const PhaseSample s = sampleHenyeyGreenstein(w, g, rng);
            const float c = dot3(s.m_direction, w);
            ASSERT_NEAR(length3(s.m_direction), 1.f, 1e-4f);
            // With g = 0 this is 1 for every direction, and the density becomes the uniform 1 / (4
            // pi), about 0.08.
            const float a = 1.f + g * g - 2.f * g * c;
            // The tolerance scales with the density, because for g = 0.9 the density varies by
            // orders of magnitude between forward and backward directions.
            ASSERT_NEAR(s.m_density, (1.f - g * g) / (4.f * 3.14159265f * a * std::sqrt(a)), 1e-3f * s.m_density);
            meanCos += c;
        }
        EXPECT_NEAR(meanCos / n, g, 0.01) << g;
    }
}
