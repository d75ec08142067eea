/*
 * Intersects a ray with a triangle, sphere, plane, disc or capsule of varying radius. The ray is
 * from + t * (to - from), or q0 to q1 for the capsule; the result is t, or -1 for a reported miss.
 * Except for the capsule, t is not limited to [0, 1], so a caller that wants hits on the segment
 * must check the range.
 */
#include "RayCast/RayCastUtils.h"
#include "RayCast/RayVector.h"

#include <cmath>

namespace Tarnel
{
namespace
{
constexpr float kMiss = -1.f;

// Clamps to [0, 1]; a value that is not a number gives 0.
float clamp01(float x)
{
    // Written as a negated comparison because any comparison with NaN is false.
    if (!(x > 0.f)) return 0.f;
    return x < 1.f ? x : 1.f;
}

bool outside(float x, float eps) { return x < -eps || x > 1.f + eps; }
} // namespace

float RayCastUtils::castRay(const float4& a, const float4& b, const float4& c, const float4& from, const float4& to,
                            float eps, float4* barycentrics)
{
    const float4 e1 = b - a;
    const float4 e2 = c - a;
    const float4 s = from - a;
    // g points backwards, from the end to the start, which sets the signs of det and the
    // barycentrics. For corners (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25,0.25,1) to
    // (0.25,0.25,-1), det is 2, t is 0.5, and beta and gamma are 0.25.
    const float4 g = from - to;
    const float4 n = cross3(e1, e2);
    const float det = dot3(g, n);
    const float t = dot3(s, n) / det;
    const float4 gs = cross3(g, s);
    const float beta = dot3(e2, gs) / det;
    if (outside(beta, eps)) return kMiss;
    const float gamma = -dot3(e1, gs) / det;
    if (outside(gamma, eps)) return kMiss;
    const float alpha = 1.f - beta - gamma;
    if (outside(alpha, eps)) return kMiss;
    // Written only on a hit and only if asked for; w keeps its value.
    if (barycentrics)
    {
        barycentrics->x = alpha;
        barycentrics->y = beta;
        barycentrics->z = gamma;
    }
    return t;
}

float RayCastUtils::castRay(const float4& center, float radius, const float4& from, const float4& to)
{
    const float4 e = to - from;
    const float4 d = from - center;
    const float A = dot3(e, e);
    const float B = 2.f * dot3(e, d);
    const float C = dot3(d, d) - radius * radius;
    const float disc = B * B - 4.f * A * C;
    if (disc < 0.f) return kMiss;
    // The smaller root is the entry point. Radius 1 at the origin with a ray from x = -3 to 3
    // gives (36 - 12) / 72 = 1/3, at x = -1. A start inside the sphere gives a negative t.
    return (-B - std::sqrt(disc)) / (2.f * A);
}

float RayCastUtils::castRay(const float4& plane, const float4& from, const float4& to)
{
    // The plane holds the points with dot3(plane, p) + plane.w = 0; its normal need not have unit
    // length, as the scale cancels.
    return (-plane.w - dot3(plane, from)) / dot3(plane, to - from);
}

float RayCastUtils::castRay(const float4& center, const float4& normal, const float4& from, const float4& to)
{
    const float4 e = to - from;
    const float s = dot3(normal, center);
    const float t = (s - dot3(normal, from)) / dot3(normal, e);
    const float4 offset = (from + t * e) - center;
    // center.w is the disc radius; a point exactly on the rim misses.
    return center.w * center.w > dot3(offset, offset) ? t : kMiss;
}

void RayCastUtils::getClosestPointLineSegments(const float4& p0, const float4& p1, const float4& q0,
                                               const float4& q1, float& s, float& t)
{
    const float4 d1 = p1 - p0;
    const float4 d2 = q1 - q0;
    const float4 r = p0 - q0;
    // a and e are squared lengths and serve as divisors, so both segments need a nonzero length.
    const float a = dot3(d1, d1);
    const float e = dot3(d2, d2);
    const float f = dot3(d2, r);
    const float c = dot3(d1, r);
    const float b = dot3(d1, d2);

    // Parallel segments make this infinite; the clamp turns it into 0 or 1.
    s = clamp01((b * f - c * e) / (a * e - b * b));
    t = (b * s + f) / e;
    // When t leaves the segment it is pinned to that end, and s is recomputed as the closest point
    // to that end; the earlier s belonged to the unclamped t.
    if (t < 0.f)
    {
        t = 0.f;
        s = clamp01(-c / a);
    }
    else if (t > 1.f)
    {
        t = 1.f;
        s = clamp01((b - c) / a);
    }
}

float RayCastUtils::castRay(const float4& p0, const float4& p1, const float4& q0, const float4& q1, float4& normal)
{
    float s = 0.f, t = 0.f;
    getClosestPointLineSegments(p0, p1, q0, q1, s, t);
    const float4 c = p0 + s * (p1 - p0); // c.w: the radius at c
    const float4 h = q0 + t * (q1 - q0);
    const float4 ch = h - c;
    // Touching exactly at the radius counts as a miss, and normal is then left unchanged.
    if (length3(ch) >= c.w) return kMiss;
    const float4 axis = RayVector::normalizeOrKeep(p1 - p0);
    // Taking out the part along the axis leaves a normal perpendicular to it. The returned t marks
    // the closest approach to the axis, not the entry into the surface.
    normal = RayVector::normalizeOrKeep(ch - dot3(ch, axis) * axis);
    return t;
}
} // namespace Tarnel
