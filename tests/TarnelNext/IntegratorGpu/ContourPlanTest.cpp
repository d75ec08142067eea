// The contour integrator's pass rules that need no device: its path buffer
// table, the split count, the ray cones' pixel spread, the view vector and
// the override's sample counters.
#include "Integrator/IntegratorGpu/IntegratorGpuContourPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace ContourPlan = TarnelNext::ContourPlan;

TEST(ContourPlan, PathBuffersAreTheWavefrontKeys)
{
    // Keys 0x80-0x8d without 0x85 (shadow shading data) and 0x8b (shadow
    // ray data): 412 bytes a path.
    std::set<uint32_t> keys;
    for (const ContourPlan::PathRow& row : ContourPlan::kPathRows)
        keys.insert(row.m_key);
    EXPECT_EQ(keys, (std::set<uint32_t>{0x80, 0x81, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x8c, 0x8d}));
    EXPECT_EQ(ContourPlan::kPathStateSize, 412u);
    EXPECT_EQ(ContourPlan::kInitialPaths, 524288u);
}

TEST(ContourPlan, SplitCount)
{
    struct Case
    {
        const char* name;
        uint32_t previous;
        int64_t memory, used, maxAllocation;
        uint32_t samples;
        uint32_t split;
    };
    const Case cases[] = {
        {"8 GB capped at 32", 8, 8000000000, 0, 2000000000, 64, 32},
        {"under 2e9 bytes the minimum of 8 wins", 8, 1500000000, 0, 375000000, 64, 8},
        {"3 samples", 8, 8000000000, 0, 2000000000, 3, 3},
        {"the next pass starts from 3", 3, 8000000000, 0, 2000000000, 3, 3},
        {"no samples, no split", 8, 8000000000, 0, 2000000000, 0, 0},
        {"48 GB without wrapping", 8, 48000000000, 0, 12000000000, 1000, 192},
        {"at most 255 splits", 8, 400000000000, 0, 100000000000, 1000, 255},
        {"used beyond the memory: no growth", 8, 8000000000, 9000000000, 2000000000, 64, 8},
        {"one allocation serves 5 splits of closures", 8, 8000000000, 0, 50000000, 64, 5},
        {"unknown sizes", 8, 0, 0, -1, 64, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContourPlan::chooseSplit(c.previous, c.memory, c.used, c.maxAllocation, c.samples), c.split)
            << c.name;
}

TEST(ContourPlan, PixelSpreadKeepsTheWholeAspect)
{
    const float fov = 1.0f;
    const float base = std::atan2(2.0f * std::tan(0.5f), 1080.0f);
    EXPECT_FLOAT_EQ(ContourPlan::pixelSpreadAngle(fov, {1920, 1080}), base);
    EXPECT_FLOAT_EQ(ContourPlan::pixelSpreadAngle(fov, {3840, 1080}), 3.0f * base);
    EXPECT_FLOAT_EQ(ContourPlan::pixelSpreadAngle(fov, {1080, 1920}), std::atan2(2.0f * std::tan(0.5f), 1920.0f));
    EXPECT_TRUE(std::isfinite(ContourPlan::pixelSpreadAngle(fov, {64, 0})));
}

TEST(ContourPlan, ViewVectorAndOverrideCounters)
{
    const TarnelNext::float4 ahead = ContourPlan::viewVector({0, 0, 0, 1});
    EXPECT_FLOAT_EQ(ahead.z, -1.0f);
    EXPECT_FLOAT_EQ(ahead.w, 0.0f);
    const float h = std::sqrt(0.5f);
    const TarnelNext::float4 left = ContourPlan::viewVector({0, h, 0, h}); // 90 degrees about +y
    EXPECT_NEAR(left.x, -1.0f, 1e-6f);
    EXPECT_NEAR(left.z, 0.0f, 1e-6f);

    // Sample index 2 of passes of 8 samples: batches start at 16 plus the
    // samples already done, never at the same counter twice.
    EXPECT_EQ(ContourPlan::overrideSampleCounter(2, 8, 0), 16u);
    EXPECT_EQ(ContourPlan::overrideSampleCounter(2, 8, 3), 19u);
}
