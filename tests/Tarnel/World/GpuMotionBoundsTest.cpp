// Boxes covering moving shapes: the compile-time sweep of a local box and the
// update-time growth of a world box.
#include "ExpectFloat4.h"
#include "Shape/PolygonMesh.h"
#include "World/gpu/RayCastMotion.h"
#include "Shape/RayCastRecords.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarnel;
using namespace TarnelTest;

namespace
{
ShapeData motionRecord()
{
    ShapeData r{};
    r.m_quaternion = {0, 0, 0, 1};
    r.m_scale = {1, 1, 1, 1};
    return r;
}

void motionExpectBox(const Aabb& b, const float4& lo, const float4& hi, float eps = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR((&b.m_min.x)[i], (&lo.x)[i], eps) << "min " << i;
        EXPECT_NEAR((&b.m_max.x)[i], (&hi.x)[i], eps) << "max " << i;
    }
}

const Aabb kMotionUnitBox({1, 1, 1, 0}, {-1, -1, -1, 0});
// The single point (1, 0, 0).
const Aabb kMotionPoint({1, 0, 0, 0}, {1, 0, 0, 0});

TEST(GpuMotionBounds, StaticSweepTurnsScalesAndMoves)
{
    ShapeData r = motionRecord();
    const float h = std::sqrt(0.5f);
    r.m_quaternion = {0, 0, h, h}; // 90 degrees about z
    r.m_scale = {2, 1, 1, 1};
    r.m_translation = {10, 0, 0, 0};
    const Aabb expectedBox = RayCastMotion::sweep(kMotionUnitBox, r, 1.f);
    motionExpectBox(expectedBox, {9, -2, -1, 0}, {11, 2, 1, 0});

    // Motion over a zero shutter interval changes nothing.
    r.m_linearMotion = {5, 0, 0, 0};
    r.m_angularMotion = {0, 0, 1, 2};
    r.m_scaleMotion = {1, 1, 1, 0};
    motionExpectBox(RayCastMotion::sweep(kMotionUnitBox, r, 0.f), {9, -2, -1, 0}, {11, 2, 1, 0});
}

TEST(GpuMotionBounds, SweepCoversLinearAndScaleMotion)
{
    ShapeData r = motionRecord();
    r.m_linearMotion = {1, 0, 0, 0};
    motionExpectBox(RayCastMotion::sweep(kMotionUnitBox, r, 2.f), {-1, -1, -1, 0}, {3, 1, 1, 0});
    r = motionRecord();
    r.m_scaleMotion = {1, 0, 0, 0}; // x doubles over the interval
    motionExpectBox(RayCastMotion::sweep(kMotionUnitBox, r, 1.f), {-2, -1, -1, 0}, {2, 1, 1, 0});
}

TEST(GpuMotionBounds, AngularSweepSamplesEighthTurnsAndTheFinalAngle)
{
    ShapeData r = motionRecord();
    r.m_angularMotion = {0, 0, 2, 1}; // the axis is normalised
    // One radian: samples 0, pi/8, pi/4 and 1, so the point ends at angle 1.
    const Aabb b = RayCastMotion::sweep(kMotionPoint, r, 1.f);
    motionExpectBox(b, {std::cos(1.f), 0, 0, 0}, {1, std::sin(1.f), 0, 0});
    // Negative turns go the other way.
    r.m_angularMotion.w = -1.f;
    motionExpectBox(RayCastMotion::sweep(kMotionPoint, r, 1.f), {std::cos(1.f), -std::sin(1.f), 0, 0},
                    {1, 0, 0, 0});
}

TEST(GpuMotionBounds, HugeTurnCoversTheCircleAndEnds)
{
    ShapeData r = motionRecord();
    r.m_angularMotion = {0, 0, 1, 1e30f};
    const Aabb b = RayCastMotion::sweep(kMotionPoint, r, 1.f);
    motionExpectBox(b, {-1, -1, 0, 0}, {1, 1, 0, 0});
    r.m_angularMotion.w = INFINITY;
    motionExpectBox(RayCastMotion::sweep(kMotionPoint, r, 1.f), {-1, -1, 0, 0}, {1, 1, 0, 0});
}

TEST(GpuMotionBounds, ApplyMotionGrowsWorldBoxAboutTheOrigin)
{
    PolygonMesh m;
    Aabb box = kMotionUnitBox;
    applyMotion(&m, 1.f, box); // no motion
    motionExpectBox(box, {-1, -1, -1, 0}, {1, 1, 1, 0});

    m.m_linearMotion = {3, 0, 0, 0};
    m.m_scaleMotion = {0, 1, 0, 0};
    // Two samples (angle 0 and the final angle 0), each moving and scaling
    // the box grown so far: x [-1, 4] then [-1, 7], y [-2, 2] then [-4, 4].
    applyMotion(&m, 1.f, box);
    motionExpectBox(box, {-1, -4, -1, 0}, {7, 4, 1, 0});

    PolygonMesh turning;
    turning.m_angularMotion = {0, 0, 1, 1};
    Aabb p = kMotionPoint;
    applyMotion(&turning, 1.f, p);
    // Each sample turns the box grown so far, so it covers at least the arc.
    EXPECT_LE(p.m_min.x, std::cos(1.f) + 1e-6f);
    EXPECT_GE(p.m_max.y, std::sin(1.f) - 1e-6f);
    EXPECT_FLOAT_EQ(p.m_max.x, 1.f);
    EXPECT_FLOAT_EQ(p.m_min.y, 0.f);

    Aabb empty;
    applyMotion(&turning, 1.f, empty);
    EXPECT_TRUE(empty.isEmpty());
    applyMotion(nullptr, 1.f, p);
}
} // namespace
