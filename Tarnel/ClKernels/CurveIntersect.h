#ifndef TARNEL_CLKERNELS_CURVEINTERSECT_H
#define TARNEL_CLKERNELS_CURVEINTERSECT_H

// The ray test of one curve segment, written once for the CPU world (C++,
// namespace Tarnel) and the GPU curve caster (OpenCL C, after ClCompat.h and
// RayCastIntersect.h). A segment is a cubic Bezier curve whose radius runs
// linearly from r0 to r1; it is cut into eight equal parameter pieces and
// each piece is tested as an open tapered cone (no caps).

#ifndef __OPENCL_VERSION__
#include "ClKernels/RayCastIntersect.h"
#endif

TARNEL_NS_BEGIN

// Pieces a segment is cut into.
#define CURVE_PIECES 8
// Radii outside [1/1024, 1024] are scaled into it for the cone test.
#define CURVE_SMALL_RADIUS (1.0f / 1024.0f)
#define CURVE_LARGE_RADIUS 1024.0f

RC_FUNC float4 Curve_lerp(float4 a, float4 b, float t)
{
    return make_float4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

// The Bezier point at t, all four lanes, by repeated interpolation.
RC_FUNC float4 Curve_bezier(float4 p0, float4 p1, float4 p2, float4 p3, float t)
{
    const float4 a = Curve_lerp(p0, p1, t), b = Curve_lerp(p1, p2, t), c = Curve_lerp(p2, p3, t);
    return Curve_lerp(Curve_lerp(a, b, t), Curve_lerp(b, c, t), t);
}

RC_FUNC float4 Curve_axpy(float4 a, float s, float4 y)
{
    return make_float4(a.x * s + y.x, a.y * s + y.y, a.z * s + y.z, 0.f);
}

// The open cone from pa (radius ra) to pb (radius rb) against the ray o + s d
// (d of unit length): the distance s of its near side, or -1. normal gets the
// surface normal there, not normalised.
RC_FUNC float Curve_cone(float4 o, float4 d, float4 pa, float4 pb, float ra, float rb, float4* normal)
{
    const float rmax = RC_FMAX(ra, rb);
    if (!(rmax > 0.f)) return -1.f;
    float4 ba = RayCast_sub(pb, pa);
    float4 oa = RayCast_sub(o, pa);
    // March up to the capsule around the piece: nothing lies closer, and an
    // origin near the piece keeps the products below precise.
    const float len2 = RayCast_dot3(ba, ba);
    const float h = len2 > 0.f ? RC_FMIN(RC_FMAX(RayCast_dot3(oa, ba) / len2, 0.f), 1.f) : 0.f;
    const float4 gap = Curve_axpy(ba, -h, oa);
    const float march = RC_FMAX(RC_SQRT(RayCast_dot3(gap, gap)) - rmax, 0.f);
    oa = Curve_axpy(d, march, oa);
    // Scale very thin or very thick pieces towards unit size.
    float c = 1.f;
    if (rmax < CURVE_SMALL_RADIUS)
        c = CURVE_SMALL_RADIUS / rmax;
    else if (rmax > CURVE_LARGE_RADIUS)
        c = CURVE_LARGE_RADIUS / rmax;
    oa = make_float4(oa.x * c, oa.y * c, oa.z * c, 0.f);
    ba = make_float4(ba.x * c, ba.y * c, ba.z * c, 0.f);
    ra *= c;
    rb *= c;

    const float m0 = RayCast_dot3(ba, ba);
    const float m1 = RayCast_dot3(oa, ba);
    const float m3 = RayCast_dot3(d, ba);
    const float m4 = RayCast_dot3(d, oa);
    const float m5 = RayCast_dot3(oa, oa);
    const float rr = ra - rb;
    const float hy = m0 + rr * rr;
    const float k2 = m0 * m0 - m3 * m3 * hy;
    const float k1 = m0 * m0 * m4 - m1 * m3 * hy + m0 * ra * rr * m3;
    const float k0 = m0 * m0 * m5 - m1 * m1 * hy + m0 * ra * (2.f * rr * m1 - m0 * ra);
    const float disc = k1 * k1 - k2 * k0;
    if (disc < 0.f) return -1.f;
    const float t = (-k1 - RC_SQRT(disc)) / k2;
    const float y = m1 + t * m3;
    // Inclusive ends: a ray through the joint of two pieces meets both.
    if (!(y >= 0.f && y <= m0)) return -1.f;
    const float4 x = Curve_axpy(d, t, oa);
    *normal = make_float4(m0 * (m0 * x.x + rr * ba.x * ra) - ba.x * hy * y,
                          m0 * (m0 * x.y + rr * ba.y * ra) - ba.y * hy * y,
                          m0 * (m0 * x.z + rr * ba.z * ra) - ba.z * hy * y, 0.f);
    return t / c + march;
}

// The segment with control points p0..p3 (w carried along the curve) and
// end radii r0, r1 against the ray o + s d (d of unit length). A hit at
// 0 < s < *best sets *best to s, *normal to the surface normal (not
// normalised) and *w to the w interpolated at the hit; returns 1 then, else 0.
RC_FUNC int Curve_intersect(float4 p0, float4 p1, float4 p2, float4 p3, float r0, float r1, float4 o, float4 d,
                            float* best, float4* normal, float* w)
{
    int found = 0;
    float4 a = p0;
    for (int k = 0; k < CURVE_PIECES; ++k)
    {
        const float4 b = Curve_bezier(p0, p1, p2, p3, (float)(k + 1) / CURVE_PIECES);
        const float ra = r0 + (r1 - r0) * (float)k / CURVE_PIECES;
        const float rb = r0 + (r1 - r0) * (float)(k + 1) / CURVE_PIECES;
        float4 n;
        const float s = Curve_cone(o, d, a, b, ra, rb, &n);
        if (s > 0.f && s < *best)
        {
            *best = s;
            *normal = n;
            const float4 ab = RayCast_sub(b, a);
            const float l2 = RayCast_dot3(ab, ab);
            const float u = l2 > 0.f ? RayCast_dot3(RayCast_sub(Curve_axpy(d, s, o), a), ab) / l2 : 0.f;
            *w = a.w + (b.w - a.w) * u;
            found = 1;
        }
        a = b;
    }
    return found;
}

TARNEL_NS_END

#endif
