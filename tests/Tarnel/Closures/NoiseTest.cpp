// Gradient noise, the point hash and the Voronoi pattern.
#include "ClosureTestSupport.h"

namespace
{
using Tarnel::float2;
using Tarnel::make_float2;
using Tarnel::make_float4;

TEST(NoiseTables, PermutationAndGradients)
{
    const int head[] = {151, 160, 137, 91, 90, 15};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(P[i], head[i]);
    std::vector<int> seen(256, 0);
    // The second half of P repeats the first, so an index up to 511 reads the same value as that
    // index modulo 256.
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(P[i], P[i + 256]);
        ++seen[static_cast<size_t>(P[i])];
    }
    // A count of 1 for each value makes the first half a permutation of 0..255.
    for (int c : seen) EXPECT_EQ(c, 1);
    EXPECT_EQ(G[12], make_float4(1.f, 1.f, 0.f, 0.f));
    EXPECT_EQ(G[15], make_float4(0.f, -1.f, -1.f, 0.f));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(G[i].w, 0.f);
    // Comparing addresses shows that both names refer to one table, not to two equal copies.
    EXPECT_EQ(&Tarnel::P[0], &P[0]);
}

TEST(Noise, ReferenceValuesAndScale)
{
    // 1D at 0.5: corners G[151 & 15] and G[160 & 15] give -0.5 each; scaled by 1/0.7.
    EXPECT_NEAR(sgnoise1d(0.5f), -0.5f / 0.7f, 1e-6f);
    // The 2D and 3D functions return the raw sum, without the 1/0.7 that the 1D one applies.
    EXPECT_NEAR(sgnoise2d(make_float2(0.5f, 0.5f)), -0.375f, 1e-6f);
    EXPECT_NEAR(sgnoise2d(make_float2(3.25f, -1.75f)), -0.0536842346f, 1e-6f);
    EXPECT_NEAR(sgnoise3d(make_float4(0.5f, 0.5f, 0.5f, 0.f)), 0.375f, 1e-6f);
    EXPECT_NEAR(sgnoise3d(make_float4(1.25f, -2.5f, 7.75f, 0.f)), -0.219218254f, 1e-6f);
    // The unsigned form is 0.5 - 0.5 * signed, so the sign flips: -0.375 becomes 0.6875.
    EXPECT_NEAR(ugnoise2d(make_float2(0.5f, 0.5f)), 0.5f + 0.5f * 0.375f, 1e-6f);
    // The engine's exported names scale every dimension and do not clamp.
    EXPECT_NEAR(Tarnel::sl_snoise2d(0.5f, 0.5f), -0.375f / 0.7f, 1e-6f);
    // The same mapping with the scale put in: 0.5 - 0.5 * 0.375 / 0.7 is about 0.232.
    EXPECT_NEAR(Tarnel::sl_noise3d(0.5f, 0.5f, 0.5f), 0.5f - 0.5f * 0.375f / 0.7f, 1e-6f);
    EXPECT_NEAR(Tarnel::sl_snoise1d(0.5f), sgnoise1d(0.5f), 1e-6f);
}

TEST(Noise, LatticeZerosPeriodAndFourthLane)
{
    // The range passes 256 on both sides, so negative coordinates and the wrap of the table are
    // covered. On a lattice point the noise must be exactly 0, hence no tolerance.
    for (int i = -300; i <= 300; i += 7)
    {
        const float x = static_cast<float>(i);
        EXPECT_EQ(sgnoise1d(x), 0.f);
        EXPECT_EQ(sgnoise2d(make_float2(x, -x)), 0.f);
        EXPECT_EQ(sgnoise3d(make_float4(x, 3.f, -x, 0.f)), 0.f);
        EXPECT_EQ(ugnoise3d(make_float4(x, 3.f, -x, 0.f)), 0.5f);
    }
    closuretest::TestRng rng(17);
    float lo = 1.f, hi = 0.f;
    for (int i = 0; i < 4000; ++i)
    {
        // Dyadic coordinates: shifting by 256 keeps the fraction exact.
        const float x = std::floor(rng.draw() * 512.f - 256.f) + std::floor(rng.draw() * 64.f) / 64.f;
        // y and z lie on steps of 1/16 and 1/32, because they are shifted by 256 below as well and
        // must stay exact.
        const float y = std::floor(rng.draw() * 64.f) / 16.f - 2.f;
        const float z = std::floor(rng.draw() * 64.f) / 32.f;
        const float w = rng.draw() * 4.f - 2.f;
        EXPECT_EQ(sgnoise1d(x), sgnoise1d(x + 256.f));
        EXPECT_EQ(sgnoise2d(make_float2(x, y)), sgnoise2d(make_float2(x, y + 256.f)));
        EXPECT_EQ(sgnoise3d(make_float4(x, y, z, 0.f)), sgnoise3d(make_float4(x + 256.f, y, z - 256.f, 0.f)));
        // The fourth lane is simply added to the signed noise. The tolerance absorbs the rounding
        // of that sum.
        EXPECT_NEAR(sgnoise3d(make_float4(x, y, z, w)), sgnoise3d(make_float4(x, y, z, 0.f)) + w, 1e-5f);
        // With w in [-2, 2) the unclamped value can leave the range: signed noise 0.2 and w = 1.8
        // give 0.5 - 0.5 * 2 = -0.5, which has to come back as 0.
        for (float u : {ugnoise1d(x), ugnoise2d(make_float2(x, y)), ugnoise3d(make_float4(x, y, z, w))})
        {
            ASSERT_GE(u, 0.f);
            ASSERT_LE(u, 1.f);
            lo = std::min(lo, u);
            hi = std::max(hi, u);
        }
    }
    // A fourth lane of 2 pushes the unsigned noise onto its clamp.
    EXPECT_EQ(lo, 0.f);
    EXPECT_GT(hi, 0.8f);
    // The exported names are not clamped: somewhere the scaled 3D noise
    // leaves [0, 1].
    bool outside = false;
    // The search stops at the first value outside the range. The generator's seed is fixed, so a
    // run repeats the same points.
    for (int i = 0; i < 20000 && !outside; ++i)
    {
        const float x = rng.draw() * 16.f, y = rng.draw() * 16.f, z = rng.draw() * 16.f;
        const float v = Tarnel::sl_noise3d(x, y, z);
        EXPECT_NEAR(v, 0.5f - 0.5f * sgnoise3d(make_float4(x, y, z, 0.f)) / 0.7f, 1e-5f);
        outside = v < 0.f || v > 1.f;
    }
    EXPECT_TRUE(outside);
}

TEST(Draw, GoldenValues)
{
    // The expected values are binary fractions, such as 0.92578125 = 237/256 and 0.46240234375 =
    // 947/2048. A float holds them exactly, which allows the comparison without tolerance.
    struct Case
    {
        float x, y, expected;
    } cases[] = {{0.f, 0.f, 0.f},        {1.f, 0.f, 0.92578125f},   {0.f, 1.f, 0.41015625f},
                 {0.5f, 0.5f, 0.13671875f}, {12.5f, 3.5f, 0.1875f}, {-7.25f, 100.f, 0.46240234375f}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(draw(make_float2(c.x, c.y)), c.expected) << c.x << "," << c.y;
        // A second call with the same point must agree: the hash may keep no state between calls.
        EXPECT_EQ(draw(make_float2(c.x, c.y)), draw(make_float2(c.x, c.y)));
    }
    closuretest::TestRng rng(2);
    for (int i = 0; i < 10000; ++i)
    {
        const float v = draw(make_float2(rng.draw() * 2000.f - 1000.f, rng.draw() * 2000.f - 1000.f));
        ASSERT_GE(v, 0.f);
        ASSERT_LT(v, 1.f);
    }
}

TEST(Voronoi, BorderDistanceBoundAndConstantCellValues)
{
    closuretest::TestRng rng(23);
    for (int i = 0; i < 3000; ++i)
    {
        const float2 uv = make_float2(rng.draw() * 4.f - 2.f, rng.draw() * 4.f - 2.f);
        // The arguments after uv are the jitter and the scale. x comes back as the border distance
        // in cell units, and y, z, w as values of the nearest cell.
        const Tarnel::float4 v = voronoi(uv, 0.95f, 20.f);
        ASSERT_TRUE(std::isfinite(v.x));
        EXPECT_LE(v.x, 20.f);
        EXPECT_GE(v.x, -1e-4f) << "the point lies inside its nearest cell";
        EXPECT_LT(v.x, 1.5f) << "a border lies within a cell's reach";
        for (float r : {v.y, v.z, v.w})
        {
            ASSERT_GE(r, 0.f);
            ASSERT_LT(r, 1.f);
        }
        // A small step that stays clear of the border keeps the cell values.
        if (v.x > 0.05f)
        {
            // The step is divided by the scale of 20, so it is 0.01 in cell units, well under the
            // 0.05 of clearance asked for above. The nearest cell therefore stays the same and its
            // values must match exactly.
            const Tarnel::float4 w = voronoi(make_float2(uv.x + 0.01f / 20.f, uv.y), 0.95f, 20.f);
            EXPECT_EQ(w.y, v.y);
            EXPECT_EQ(w.z, v.z);
            EXPECT_EQ(w.w, v.w);
        }
    }
    // Without jitter the feature points are cell centres: at a centre the border is half a cell away.
    const Tarnel::float4 c = voronoi(make_float2(0.5f / 20.f, 0.5f / 20.f), 0.f, 20.f);
    EXPECT_NEAR(c.x, 0.5f, 1e-5f);
    // y is the hash of the feature point in cell units, here (0.5, 0.5), the centre of cell (0,
    // 0).
    EXPECT_EQ(c.y, draw(make_float2(0.5f, 0.5f)));
}
} // namespace
