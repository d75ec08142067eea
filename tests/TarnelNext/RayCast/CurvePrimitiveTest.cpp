// The curve primitives of the kernel texts, host build: a straight tube
// against the analytic cylinder, the cone's nearer-root rule, the
// bounding-cylinder test, ties between cones and against an earlier hit,
// and the texture coordinates a hit reports.
#include "RayCast/IntersectCurveHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace curveprimtest
{
using namespace TarnelNext;

float4 p4(float x, float y, float z, float w = 0.f) { return make_float4(x, y, z, w); }

// A straight segment from a to b with evenly spaced control points (a
// linear curve) and constant radius r.
Curve straight(float4 a, float4 b, float r, u32 strand = 0)
{
    Curve c;
    std::memset(&c, 0, sizeof(c));
    for (int k = 0; k < 4; ++k) c.m_cp[k] = a + (b - a) * (float(k) / 3.f);
    c.m_rs[0] = c.m_rs[1] = r;
    c.m_cyR = r;
    c.m_strandid = strand;
    return c;
}

// A shape header whose strand floats start at offset 0 of the strand
// region.
XformNodeHeader curveHeader(bool strandUvs)
{
    XformNodeHeader h;
    std::memset(&h, 0, sizeof(h));
    h.u.m_curveData.m_strandAttributeExistence = strandUvs ? 1u : 0u;
    return h;
}

struct SegmentResult
{
    CurveHit hit;
    float4 n, t;
};

SegmentResult testSegment(const Curve& c, float4 from, float4 to, const XformNodeHeader& h, const float* strands,
                          float known = 1.f)
{
    SegmentResult r;
    CurveHitClear(&r.hit, known);
    r.n = r.t = p4(0.f, 0.f, 0.f);
    Curve_testSegment(&c, from, to - from, 7, &h, reinterpret_cast<const u8*>(strands), &r.hit, &r.n, &r.t);
    return r;
}

bool hits(const SegmentResult& r) { return CurveHitHasHit(&r.hit); }

// The nearer crossing of the segment from -> to with the infinite cylinder
// of radius r about the z axis, as a fraction of the segment (-1: none).
double analyticCylinder(float4 from, float4 to, double r)
{
    const double ox = from.x, oy = from.y, dx = double(to.x) - from.x, dy = double(to.y) - from.y;
    const double a = dx * dx + dy * dy, b = 2 * (ox * dx + oy * dy), c = ox * ox + oy * oy - r * r;
    const double disc = b * b - 4 * a * c;
    if (disc < 0 || a == 0) return -1;
    return (-b - std::sqrt(disc)) / (2 * a);
}

TEST(CurvePrimitive, StraightTubeIsTheAnalyticCylinder)
{
    // A tube of radius 0.25 along z from 0 to 4, hit from every side and at
    // oblique angles; the cone ends do not show inside the tube's length.
    const Curve c = straight(p4(0.f, 0.f, 0.f), p4(0.f, 0.f, 4.f), 0.25f);
    const XformNodeHeader h = curveHeader(false);
    const float strands[2] = {0.f, 0.f};
    struct Case
    {
        float4 from, to;
    };
    const Case cases[] = {
        {p4(-3.f, 0.f, 1.f), p4(3.f, 0.f, 1.f)},      {p4(2.f, 2.f, 2.3f), p4(-2.f, -2.f, 2.3f)},
        {p4(0.1f, -5.f, 0.7f), p4(0.1f, 5.f, 3.1f)},  {p4(-1.f, 0.2f, 3.9f), p4(1.f, -0.1f, 0.4f)},
        {p4(0.5f, 0.5f, 1.26f), p4(-0.5f, -0.4f, 2.f)}, {p4(-4.f, 0.2f, 1.9f), p4(6.f, 0.2f, 2.1f)},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(::testing::Message() << k.from.x << " " << k.from.y << " " << k.from.z);
        const double expected = analyticCylinder(k.from, k.to, 0.25);
        ASSERT_GT(expected, 0.0);
        const SegmentResult r = testSegment(c, k.from, k.to, h, strands);
        ASSERT_TRUE(CurveHitHasHit(&r.hit));
        EXPECT_NEAR(expected, r.hit.m_fraction, 1e-5);
        // The normal points out of the axis at the hit, the tangent along z.
        const float4 x = k.from + (k.to - k.from) * r.hit.m_fraction;
        const float4 n = normalize3(r.n);
        EXPECT_NEAR(x.x / 0.25f, n.x, 1e-3f);
        EXPECT_NEAR(x.y / 0.25f, n.y, 1e-3f);
        EXPECT_NEAR(0.f, n.z, 1e-4f);
        EXPECT_NEAR(1.f, normalize3(r.t).z, 1e-6f);
    }
    // A ray that passes beside the tube misses, one that stops short too.
    EXPECT_FALSE(hits(testSegment(c, p4(-3.f, 0.3f, 1.f), p4(3.f, 0.3f, 1.f), h, strands)));
    EXPECT_FALSE(hits(testSegment(c, p4(-3.f, 0.f, 1.f), p4(-0.3f, 0.f, 1.f), h, strands)));
}

TEST(CurvePrimitive, ConeTakesOnlyTheNearerRoot)
{
    const float4 P0 = p4(0.f, 0.f, 0.f), P1 = p4(0.f, 0.f, 1.f);
    float location = -1.f;
    // From outside: the near wall at x = -0.5, half way up.
    const float4 outside = cone(p4(-2.f, 0.f, 0.5f), p4(4.f, 0.f, 0.f), P0, P1, 0.5f, 0.5f, 1.f, &location);
    EXPECT_NEAR(0.375f, outside.x, 1e-6f);
    EXPECT_NEAR(0.5f, location, 1e-6f);
    EXPECT_LT(outside.y, 0.f);
    // From inside the tube the nearer root lies behind the origin: a miss,
    // though the far wall is in front.
    const float4 inside = cone(p4(0.1f, 0.f, 0.5f), p4(4.f, 0.f, 0.f), P0, P1, 0.5f, 0.5f, 1.f, &location);
    EXPECT_EQ(-1.f, inside.x);
    // Beyond the planes through the ends (no caps), past maxT, and a
    // degenerate cone with both ends at one point: misses.
    EXPECT_EQ(-1.f, cone(p4(-2.f, 0.f, 1.2f), p4(4.f, 0.f, 0.f), P0, P1, 0.5f, 0.5f, 1.f, &location).x);
    EXPECT_EQ(-1.f, cone(p4(-2.f, 0.f, 0.5f), p4(4.f, 0.f, 0.f), P0, P1, 0.5f, 0.5f, 0.3f, &location).x);
    EXPECT_EQ(-1.f, cone(p4(-2.f, 0.f, 0.f), p4(4.f, 0.f, 0.f), P0, P0, 0.5f, 0.5f, 1.f, &location).x);
    // A hit exactly at maxT is accepted.
    EXPECT_EQ(outside.x, cone(p4(-2.f, 0.f, 0.5f), p4(4.f, 0.f, 0.f), P0, P1, 0.5f, 0.5f, outside.x, &location).x);
    // Growing radius: 0.2 at P0, 0.6 at P1; half way up the radius is 0.4.
    const float4 grown = cone(p4(-2.f, 0.f, 0.5f), p4(4.f, 0.f, 0.f), P0, P1, 0.2f, 0.6f, 1.f, &location);
    EXPECT_NEAR((2.f - 0.4f) / 4.f, grown.x, 1e-5f);
}

TEST(CurvePrimitive, BoundingCylinderIgnoresRayDirectionAndEnds)
{
    const float4 P0 = p4(0.f, 0.f, 0.f), P1 = p4(0.f, 0.f, 1.f);
    // Parallel to the axis: always passes, however far away.
    EXPECT_TRUE(intersectCylinder(p4(9.f, 9.f, -3.f), p4(0.f, 0.f, 2.f), P0, P1, 0.1f));
    EXPECT_TRUE(intersectCylinder(p4(9.f, 9.f, -3.f), p4(0.f, 0.f, -2.f), P0, P1, 0.1f));
    // Crossing the line far past the ends still passes (no ends); passing at
    // a distance above r fails; the direction's length does not matter.
    EXPECT_TRUE(intersectCylinder(p4(-1.f, 0.05f, 40.f), p4(2.f, 0.f, 0.f), P0, P1, 0.1f));
    EXPECT_FALSE(intersectCylinder(p4(-1.f, 0.15f, 0.5f), p4(2.f, 0.f, 0.f), P0, P1, 0.1f));
    EXPECT_FALSE(intersectCylinder(p4(-1.f, 0.15f, 0.5f), p4(2000.f, 0.f, 0.f), P0, P1, 0.1f));
    // A NaN ray fails.
    EXPECT_FALSE(intersectCylinder(p4(NAN, 0.f, 0.5f), p4(2.f, 0.f, 0.f), P0, P1, 0.1f));
}

TEST(CurvePrimitive, EqualDistanceGoesToTheLaterCone)
{
    // Control points bunched towards the start: the eight pieces have
    // different lengths, so their walls have different slopes while the
    // radius grows linearly in the curve parameter.
    Curve c;
    std::memset(&c, 0, sizeof(c));
    c.m_cp[0] = p4(0.f, 0.f, 0.f, 0.f);
    c.m_cp[1] = p4(0.f, 0.f, 0.f, 0.f);
    c.m_cp[2] = p4(0.f, 0.f, 0.f, 1.f);
    c.m_cp[3] = p4(8.f, 0.f, 0.f, 1.f);
    c.m_rs[0] = 0.25f;
    c.m_rs[1] = 0.75f;
    c.m_cyR = 1.f;
    c.m_strandid = 3;
    // The joint between pieces 3 and 4 (curve parameter 1/2) and its
    // radius; a ray straight down onto it meets both pieces there.
    const float4 joint = evaluate_bezier(c.m_cp[0], c.m_cp[1], c.m_cp[2], c.m_cp[3], 0.5f);
    const float rj = Curve_lerp(0.25f, 0.75f, 0.5f);
    const float4 from = p4(joint.x, 0.f, 4.f), to = p4(joint.x, 0.f, -4.f);
    const float4 a = evaluate_bezier(c.m_cp[0], c.m_cp[1], c.m_cp[2], c.m_cp[3], 0.375f);
    const float4 b = evaluate_bezier(c.m_cp[0], c.m_cp[1], c.m_cp[2], c.m_cp[3], 0.625f);
    float l3 = 0.f, l4 = 0.f;
    const float4 h3 = cone(from, to - from, a, joint, Curve_lerp(0.25f, 0.75f, 0.375f), rj, 1.f, &l3);
    const float4 h4 = cone(from, to - from, joint, b, rj, Curve_lerp(0.25f, 0.75f, 0.625f), 1.f, &l4);
    ASSERT_GE(h3.x, 0.f);
    ASSERT_EQ(h3.x, h4.x) << "the fixture needs one distance for both pieces";
    ASSERT_NE(normalize3(p4(h3.y, h3.z, h3.w)).x, normalize3(p4(h4.y, h4.z, h4.w)).x);
    const XformNodeHeader h = curveHeader(false);
    const float strands[2] = {0.f, 0.f};
    const SegmentResult r = testSegment(c, from, to, h, strands);
    ASSERT_TRUE(CurveHitHasHit(&r.hit));
    EXPECT_EQ(h4.x, r.hit.m_fraction);
    EXPECT_FLOAT_EQ(normalize3(p4(h4.y, h4.z, h4.w)).x, normalize3(r.n).x) << "piece 4 is kept";
}

TEST(CurvePrimitive, HitsReportStrandCoordinatesAndNoFartherReplaces)
{
    const Curve c = straight(p4(0.f, 0.f, 0.f, 0.2f), p4(0.f, 0.f, 4.f, 0.6f), 0.25f, 2);
    const float4 from = p4(-3.f, 0.f, 2.f), to = p4(3.f, 0.f, 2.f);
    // Strand 2's (u, v) are floats 4 and 5; w follows the curve: 0.4 half
    // way.
    const float strands[6] = {9.f, 9.f, 9.f, 9.f, 0.125f, 0.75f};
    const SegmentResult withUv = testSegment(c, from, to, curveHeader(true), strands);
    ASSERT_TRUE(CurveHitHasHit(&withUv.hit));
    EXPECT_EQ(7u, withUv.hit.m_shapeIdx);
    EXPECT_EQ(2u, withUv.hit.m_strandIdx);
    const float4 uv = makeFloat4From4Halfs(withUv.hit.m_uv);
    EXPECT_EQ(0.125f, uv.x);
    EXPECT_EQ(0.75f, uv.y);
    EXPECT_NEAR(0.4f, uv.z, 1e-3f);
    EXPECT_EQ(0.f, uv.w);
    // Without strand coordinates the first two floats serve every strand
    // (the caster writes zeros there).
    const float zeros[2] = {0.f, 0.f};
    const SegmentResult noUv = testSegment(c, from, to, curveHeader(false), zeros);
    const float4 uv0 = makeFloat4From4Halfs(noUv.hit.m_uv);
    EXPECT_EQ(0.f, uv0.x);
    EXPECT_EQ(0.f, uv0.y);
    EXPECT_NEAR(0.4f, uv0.z, 1e-3f);
    // An earlier hit at exactly this distance is replaced; one a little
    // nearer is kept.
    const float f = withUv.hit.m_fraction;
    EXPECT_TRUE(hits(testSegment(c, from, to, curveHeader(true), strands, f)));
    EXPECT_FALSE(hits(testSegment(c, from, to, curveHeader(true), strands, std::nextafter(f, 0.f))));
}
} // namespace curveprimtest
