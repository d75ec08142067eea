#include "Lut/Lut.h"

#include "Math/Half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Tarnel::float4;
using Tarnel::half;
using Tarnel::Lut;

// Entry (r, g, b) = (r, g, b) / (n - 1): the identity table.
std::vector<float4> identity(int n)
{
    std::vector<float4> t;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                t.push_back({float(r) / float(n - 1), float(g) / float(n - 1),
                             float(b) / float(n - 1), 0.0f});
    return t;
}

// Entries with distinct, half-exact values.
std::vector<float4> distinct(int n)
{
    std::vector<float4> t;
    for (int i = 0; i < n * n * n; ++i)
        t.push_back({0.125f * i, 0.125f * i + 0.0625f, -0.25f * i, 9.0f});
    return t;
}

void expectColour(const float4& c, float x, float y, float z, float w)
{
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
    EXPECT_EQ(c.z, z);
    EXPECT_EQ(c.w, w);
}

TEST(LutTest, LatticePointsAndScale)
{
    Lut lut;
    const std::vector<float4> table = identity(2);
    ASSERT_TRUE(lut.load(table.data(), 2));
    EXPECT_EQ(lut.getSize(), 2);
    expectColour(lut.lookup({0, 0, 0, 0.3f}), 0, 0, 0, 0.3f);
    expectColour(lut.lookup({1, 1, 1, 1}), 1, 1, 1, 1);
    // Entry n stands for n / (N - 1): at N = 2, 0.5 lies half-way between the
    // two entries and 0.25 a quarter of the way.
    expectColour(lut.lookup({0.5f, 0.5f, 0.5f, 2}), 0.5f, 0.5f, 0.5f, 2);
    expectColour(lut.lookup({0.25f, 0.0f, 0.5f, 0}), 0.25f, 0, 0.5f, 0);

    // With distinct entries each corner is read from its own index.
    const std::vector<float4> d = distinct(2);
    ASSERT_TRUE(lut.load(d.data(), 2));
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
            {
                const float4& e = d[r + 2 * g + 4 * b];
                expectColour(lut.lookup({float(r), float(g), float(b), -1}), e.x, e.y, e.z, -1);
            }
}

// An identity table of any size leaves colours unchanged, up to the
// precision of its binary16 entries.
TEST(LutTest, IdentityTablesLeaveColoursUnchanged)
{
    for (int n : {2, 33})
    {
        Lut lut;
        const std::vector<float4> table = identity(n);
        ASSERT_TRUE(lut.load(table.data(), n));
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < 500; ++i)
        {
            const float4 in = {u(rng), u(rng), u(rng), 0.75f};
            const float4 out = lut.lookup(in);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(out[k], in[k], 2e-3f) << "size " << n << " component " << k << " of " << in[k];
            EXPECT_EQ(out.w, 0.75f);
        }
    }
}

TEST(LutTest, InterpolationRoundsEachStepToHalf)
{
    // One step along red between 0 and 1 with f = 1/3: the weighted term
    // 1/3 is rounded to half before the sum.
    std::vector<float4> t(8, float4{0, 0, 0, 0});
    for (int i = 1; i < 8; i += 2)
        t[i] = {1, 1, 1, 0};
    Lut lut;
    ASSERT_TRUE(lut.load(t.data(), 2));
    const float x = 1.0f / 3.0f; // p = 1/3 at N = 2
    const float4 c = lut.lookup({x, 0, 0, 0});
    EXPECT_EQ(c.x, float(half(x)));
    EXPECT_NE(c.x, x);
}

TEST(LutTest, ResultsAreHalfExactAndStayInsideTheTable)
{
    Lut lut;
    const std::vector<float4> table = identity(5);
    ASSERT_TRUE(lut.load(table.data(), 5));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.5f, 1.5f);
    for (int i = 0; i < 2000; ++i)
    {
        const float4 c = lut.lookup({u(rng), u(rng), u(rng), 0.5f});
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(float(half(c[k])), c[k]);
            EXPECT_GE(c[k], 0.0f);
            EXPECT_LE(c[k], 1.0f);
        }
        EXPECT_EQ(c.w, 0.5f);
    }
    // Far outside the range, and not-a-number, still read inside the table.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expectColour(lut.lookup({-1e30f, 1e30f, 3e9f, 4}), 0, 1, 1, 4);
    const float4 odd = lut.lookup({nan, inf, -inf, 4});
    EXPECT_EQ(odd.w, 4);
}

TEST(LutTest, EmptyTablePassesColoursThrough)
{
    Lut lut;
    expectColour(lut.lookup({0.3f, -2.0f, 7.0f, 0.25f}), 0.3f, -2.0f, 7.0f, 0.25f);

    const std::vector<float4> table = identity(3);
    ASSERT_TRUE(lut.load(table.data(), 3));
    EXPECT_TRUE(lut.load(nullptr, 0));
    EXPECT_EQ(lut.getSize(), 0);
    expectColour(lut.lookup({0.3f, -2.0f, 7.0f, 0.25f}), 0.3f, -2.0f, 7.0f, 0.25f);

    // Sizes that no table can have leave it empty.
    EXPECT_FALSE(lut.load(table.data(), -3));
    EXPECT_FALSE(lut.load(table.data(), Lut::kMaxSize + 1));
    EXPECT_FALSE(lut.load(nullptr, 3));
    EXPECT_EQ(lut.getSize(), 0);
}
} // namespace
