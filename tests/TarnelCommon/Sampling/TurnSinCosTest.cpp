/*
 * Checks turnSinCos, which takes an angle in turns and returns sine in x and cosine in y, for
 * closeness to std::sin and std::cos and for exact values at quarter turns.
 */
#include "Sampling/TurnSinCos.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarnel;

TEST(TurnSinCos, StaysWithinItsBoundOverTheUnitInterval)
{
    // Every 2^-20 of a turn and the floats around each quarter and eighth,
    // against the double-precision functions of the same float input.
    const auto check = [](float u) {
        const float2 sc = turnSinCos(u);
        const double a = 2.0 * 3.14159265358979323846 * static_cast<double>(u);
        ASSERT_NEAR(sc.x, std::sin(a), 2.5e-7) << u;
        ASSERT_NEAR(sc.y, std::cos(a), 2.5e-7) << u;
    };
    for (unsigned i = 0; i < (1u << 20); ++i) check(static_cast<float>(i) * 0x1p-20f);
    for (unsigned k = 0; k <= 8; ++k)
    {
        float u = static_cast<float>(k) / 8.f;
        // Each step moves before checking; k / 8 itself is on the grid above for k below 8.
        for (int step = 0; step < 4; ++step) u = std::nextafter(u, 2.f), check(u);
        u = static_cast<float>(k) / 8.f;
        for (int step = 0; step < 4; ++step) u = std::nextafter(u, -1.f), check(u);
    }
    check(0x1.fffffep-1f);
    // Negative inputs and several whole turns must meet the same bound.
    for (float u : {-0.3f, -2.75f, 3.1f, 1000.6f}) check(u);
}

TEST(TurnSinCos, QuarterTurnsAreExact)
{
    const struct
    {
        float u, s, c;
    } cases[] = {{0.f, 0.f, 1.f}, {0.25f, 1.f, 0.f}, {0.5f, 0.f, -1.f}, {0.75f, -1.f, 0.f}, {1.f, 0.f, 1.f},
                 {-0.25f, -1.f, 0.f}};
    for (const auto& c : cases)
    {
        const float2 sc = turnSinCos(c.u);
        // Equality by value lets -0 pass for 0.
        EXPECT_EQ(sc.x, c.s) << c.u;
        EXPECT_EQ(sc.y, c.c) << c.u;
    }
}
