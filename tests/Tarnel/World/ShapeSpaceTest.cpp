// Moving a world point into a shape's own space, as the device casters do
// (the same code built for the host): a shape placed where its mesh is keeps
// the point as it is, and every single part of a placement, or of a motion at
// a time other than 0, moves it by exactly that part.
#include "ClKernels/RayCastIntersect.h"
#include "ExpectFloat4.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarnel;
using namespace TarnelTest;

TEST(ShapeSpace, EachPartOfAPlacementMovesThePoint)
{
    const float h = std::sqrt(0.5f);
    const float4 zero = {0.f, 0.f, 0.f, 0.f};
    const float4 one = {1.f, 1.f, 1.f, 0.f};
    const float4 turnNone = {0.f, 0.f, 0.f, 1.f};
    struct Case
    {
        const char* name;
        float4 translation, quaternion, scale, linear, angular, growth;
        float time;
        float4 expected; // of the point (1, 2, 3), w 1
    };
    const Case cases[] = {
        {"none", zero, turnNone, one, zero, zero, zero, 0.f, {1.f, 2.f, 3.f, 1.f}},
        {"none, later in the shutter", zero, turnNone, one, zero, zero, zero, 0.5f, {1.f, 2.f, 3.f, 1.f}},
        {"motion, at time 0", zero, turnNone, one, {4.f, 0.f, 0.f, 0.f}, zero, zero, 0.f, {1.f, 2.f, 3.f, 1.f}},
        {"translation", {1.f, 1.f, -1.f, 0.f}, turnNone, one, zero, zero, zero, 0.f, {0.f, 1.f, 4.f, 1.f}},
        // A quarter turn about z, undone.
        {"orientation", zero, {0.f, 0.f, h, h}, one, zero, zero, zero, 0.f, {2.f, -1.f, 3.f, 1.f}},
        {"scale", zero, turnNone, {2.f, 4.f, 0.5f, 0.f}, zero, zero, zero, 0.f, {0.5f, 0.5f, 6.f, 1.f}},
        {"linear motion", zero, turnNone, one, {4.f, 0.f, 0.f, 0.f}, zero, zero, 0.5f, {-1.f, 2.f, 3.f, 1.f}},
        {"scale growth", zero, turnNone, one, zero, zero, {0.f, 2.f, 0.f, 0.f}, 0.5f, {1.f, 1.f, 3.f, 1.f}},
        // A quarter turn about z over the half time unit, undone.
        {"angular motion", zero, turnNone, one, zero, {0.f, 0.f, 1.f, 3.14159265f}, zero, 0.5f,
         {2.f, -1.f, 3.f, 1.f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShapeData s{};
        s.m_translation = c.translation;
        s.m_quaternion = c.quaternion;
        s.m_scale = c.scale;
        s.m_linearMotion = c.linear;
        s.m_angularMotion = c.angular;
        s.m_scaleMotion = c.growth;
        expectNear(RayCast_pointToShape(&s, {1.f, 2.f, 3.f, 1.f}, c.time), c.expected);
        // The segment form moves both ends at the time its end carries.
        float4 from = {1.f, 2.f, 3.f, 1.f}, to = {1.f, 2.f, 3.f, c.time};
        RayCast_segmentToShape(&s, &from, &to);
        expectNear(from, c.expected);
        expectNear(to, {c.expected.x, c.expected.y, c.expected.z, c.time});
        const bool kept = c.expected.x == 1.f && c.expected.y == 2.f && c.expected.z == 3.f;
        EXPECT_EQ(RayCast_isUnplaced(&s, c.time) != 0, kept);
    }
}
