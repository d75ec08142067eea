#ifndef TARNEL_CLKERNELS_RAYCASTINTERSECT_H
#define TARNEL_CLKERNELS_RAYCASTINTERSECT_H

// What every traversal kernel of the GPU ray casters needs, written once for
// the engine (C++, namespace Tarnel) and the device programs (OpenCL C, after
// ClCompat.h):
//   - the device spellings of the ray, hit, hit-normal, face and shape
//     records (the host build takes them from Shape/RayCastRecords.h and
//     Shape/Face.h; both builds have the same bytes);
//   - reading ray e of a structure-of-arrays ray buffer through its header;
//   - the segment-triangle test and the quad rule of the fat-node caster;
//   - moving a segment into a shape's own space at the ray's time;
//   - the visibility and render-layer tests of a top-level leaf;
//   - the clipping plane and the slab test of a box.
// A ray is the segment m_from -> m_to; every distance is the fraction of that
// segment, so fractions are the same in world and in shape space.

#ifdef __OPENCL_VERSION__

#define RC_GLOBAL __global
#define RC_FLT_MAX FLT_MAX
#define RC_FLT_INF INFINITY

typedef struct
{
    float4 m_from; // w: 1 alive, 0 dead
    float4 m_to;   // w: time within the shutter interval
} Ray;

typedef struct
{
    float m_fraction; // 1 when nothing was hit
    int m_idx;        // face index plus the shape's face index shift; -1 none, -2 curve
    int m_subShapeIdx;
} Hit;

typedef struct
{
    float4 m_ng;
    float4 m_ns;
    float4 m_uv;
    float4 m_uv1;
    uint m_flags; // bit 0: second triangle of a quad
    uint m_materialIdx;
    ushort m_vtxValues[4];
} HitNormal;

typedef struct
{
    int m_v[4];
    int m_n[4];
    int m_t[4];
    int m_t1[4];
    int m_m;
    int m_type; // 0 triangle, 2 quad
    int m_lightIdx;
    int m_padding;
} Face;

typedef struct
{
    float4 m_translation;
    float4 m_quaternion;
    float4 m_linearMotion;
    float4 m_angularMotion; // axis xyz, rate w
    float4 m_scaleMotion;
    uint m_rootIdx;
    uint m_materialIdx;
    ulong m_shapeAddr;
    float4 m_scale;
    float4 m_origin;
    float4 m_uvRangeMin;
    float4 m_uvRangeMax;
    float4 m_uv1RangeMin;
    float4 m_uv1RangeMax;
    uint m_flags;
    uchar m_hasUv;
    uchar m_padd00;
    ushort m_objectGroupId;
    ushort m_userIdx;
    ushort m_renderLayerMask;
    uint m_faceIndexShift;
    uint m_vOffset;
    uint m_nOffset;
    uint m_t0Offset;
    uint m_t1Offset;
    uint m_faceOffset;
    uint m_tangentOffset;
    uint m_nVtx;
    uint m_nVtxValueSets;
} ShapeData;

#define RC_FUNC static inline
#define RC_U64 ulong
#define RC_SQRT(x) sqrt(x)
#define RC_SIN(x) sin(x)
#define RC_COS(x) cos(x)
#define RC_FMIN(a, b) fmin(a, b)
#define RC_FMAX(a, b) fmax(a, b)

#else

#include "ClKernels/ClCompat.h"
#include "Shape/Face.h"
#include "Shape/RayCastRecords.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#define RC_GLOBAL
#define RC_FLT_MAX FLT_MAX
#define RC_FLT_INF INFINITY
#define RC_FUNC inline
#define RC_U64 uint64_t
#define RC_SQRT(x) std::sqrt(x)
#define RC_SIN(x) std::sin(x)
#define RC_COS(x) std::cos(x)
#define RC_FMIN(a, b) std::fmin(a, b)
#define RC_FMAX(a, b) std::fmax(a, b)

#endif

TARNEL_NS_BEGIN

// Header word 0 of a structure-of-arrays buffer: (header bytes << 24) | capacity.
#define RC_SOA_HEADER_BYTES 32u
// Mask of all visibility bits of a shape's flags: the mask of a cast that was
// given no per-ray masks.
#define RC_DEFAULT_RAY_MASK 0xFFFFu
// Visibility bit of shadow rays.
#define RC_SHADOW_RAY_MASK (1u << 3)
// End-of-walk marker of the traversal stacks and "no tree" root index.
#define RC_NO_NODE 0xFFFFFFFFu

RC_FUNC float4 RayCast_sub(float4 a, float4 b) { return make_float4(a.x - b.x, a.y - b.y, a.z - b.z, 0.f); }
RC_FUNC float RayCast_dot3(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RC_FUNC float4 RayCast_cross3(float4 a, float4 b)
{
    return make_float4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f);
}

// Ray e of a structure-of-arrays ray buffer (array 0): the element's place
// comes from the buffer's header (capacity, element size and prefix).
RC_FUNC Ray RayCast_loadRay(const RC_GLOBAL Ray* soa, uint32_t e)
{
    const RC_GLOBAL uint32_t* header = (const RC_GLOBAL uint32_t*)soa;
    const uint32_t capacity = header[0] & 0xFFFFFFu;
    const uint32_t size = header[1] >> 24;
    const uint32_t prefix = header[1] & 0xFFFFFFu;
    const RC_GLOBAL char* base = (const RC_GLOBAL char*)soa;
    const RC_U64 offset = (RC_U64)(header[0] >> 24) + (RC_U64)prefix * capacity + (RC_U64)size * e;
    return *(const RC_GLOBAL Ray*)(base + offset);
}

// Segment-triangle test within the fractions (lo, hi): the fraction t of the
// segment at which it crosses the triangle (either side), or -1 when it
// passes outside or meets the triangle's plane outside that range (the
// crossing is then not worked out).
RC_FUNC float RayCast_castTriangleWithin(float4 from, float4 to, float4 p0, float4 p1, float4 p2, float lo, float hi)
{
    const float4 e1 = RayCast_sub(p1, p0);
    const float4 e2 = RayCast_sub(p2, p0);
    const float4 n = RayCast_cross3(e1, e2);
    const float4 dir = RayCast_sub(from, to);
    const float4 rel = RayCast_sub(from, p0);
    const float d = RayCast_dot3(dir, n);
    const float t = RayCast_dot3(rel, n) / d;
    if (!(t > lo && t < hi)) return -1.f;
    const float4 e = RayCast_cross3(dir, rel);
    const float b = RayCast_dot3(e2, e) / d;
    const float c = -RayCast_dot3(e1, e) / d;
    const float a = 1.f - b - c;
    // Written so that a NaN (a segment in the triangle's plane) is a miss.
    if (!(a >= 0.f && a <= 1.f && b >= 0.f && b <= 1.f && c >= 0.f && c <= 1.f)) return -1.f;
    return t;
}

// Segment-triangle test: the fraction t of the segment at which it crosses
// the triangle (either side), or -1 when it passes outside. The caller
// compares t with its own bounds.
RC_FUNC float RayCast_castTriangle(float4 from, float4 to, float4 p0, float4 p1, float4 p2)
{
    return RayCast_castTriangleWithin(from, to, p0, p1, p2, -RC_FLT_INF, RC_FLT_INF);
}

// A fat-node leaf: the triangle (p0, p1, p2); a quad (type 2) tests its
// second triangle (p2, p3, p0) only when the first gives no positive fraction.
RC_FUNC float RayCast_castLeaf(float4 from, float4 to, float4 p0, float4 p1, float4 p2, float4 p3, uint32_t type)
{
    float t = RayCast_castTriangle(from, to, p0, p1, p2);
    if (t <= 0.f && type == 2u) t = RayCast_castTriangle(from, to, p2, p3, p0);
    return t;
}

// RayCast_castLeaf for a caller that takes fractions within (lo, hi) only:
// the same answer there, -1 for fractions outside it (a triangle whose plane
// lies outside is not tested further; the first triangle of a quad is, as it
// decides whether the second one counts).
RC_FUNC float RayCast_castLeafWithin(float4 from, float4 to, float4 p0, float4 p1, float4 p2, float4 p3,
                                     uint32_t type, float lo, float hi)
{
    if (type != 2u) return RayCast_castTriangleWithin(from, to, p0, p1, p2, lo, hi);
    const float t = RayCast_castTriangle(from, to, p0, p1, p2);
    return t <= 0.f ? RayCast_castTriangleWithin(from, to, p2, p3, p0, lo, hi) : t;
}

// v rotated by the unit quaternion q = (x, y, z, w).
RC_FUNC float4 RayCast_rotate(float4 q, float4 v)
{
    const float4 u = make_float4(q.x, q.y, q.z, 0.f);
    const float4 a = RayCast_cross3(u, v);
    const float4 b = RayCast_cross3(u, make_float4(a.x + q.w * v.x, a.y + q.w * v.y, a.z + q.w * v.z, 0.f));
    return make_float4(v.x + 2.f * b.x, v.y + 2.f * b.y, v.z + 2.f * b.z, v.w);
}

// A shape placed where its mesh is (no translation, orientation, scale or,
// when t is not 0, motion): its space is world space at time t.
RC_FUNC int RayCast_isUnplaced(const RC_GLOBAL ShapeData* s, float t)
{
    const float4 tr = s->m_translation, q = s->m_quaternion, sc = s->m_scale;
    if (tr.x != 0.f || tr.y != 0.f || tr.z != 0.f || q.x != 0.f || q.y != 0.f || q.z != 0.f || q.w != 1.f ||
        sc.x != 1.f || sc.y != 1.f || sc.z != 1.f)
        return 0;
    if (t == 0.f) return 1;
    const float4 mt = s->m_linearMotion, am = s->m_angularMotion, sm = s->m_scaleMotion;
    return mt.x == 0.f && mt.y == 0.f && mt.z == 0.f && am.w == 0.f && sm.x == 0.f && sm.y == 0.f && sm.z == 0.f;
}

// A world point into the shape's own space at time t: undo the translation,
// the motion over t (linear, then the turn about the angular axis, then the
// scale growth), the orientation and the scale. w is kept.
RC_FUNC float4 RayCast_pointToShape(const RC_GLOBAL ShapeData* s, float4 p, float t)
{
    if (RayCast_isUnplaced(s, t)) return p;
    const float w = p.w;
    p = RayCast_sub(p, s->m_translation);
    if (t != 0.f)
    {
        const float4 mt = s->m_linearMotion;
        p = make_float4(p.x - mt.x * t, p.y - mt.y * t, p.z - mt.z * t, 0.f);
        const float4 am = s->m_angularMotion;
        const float len = RC_SQRT(am.x * am.x + am.y * am.y + am.z * am.z);
        const float angle = -am.w * t;
        if (len > 0.f && angle != 0.f)
        {
            const float k = RC_SIN(0.5f * angle) / len;
            p = RayCast_rotate(make_float4(am.x * k, am.y * k, am.z * k, RC_COS(0.5f * angle)), p);
        }
        const float4 sm = s->m_scaleMotion;
        p = make_float4(p.x / (1.f + sm.x * t), p.y / (1.f + sm.y * t), p.z / (1.f + sm.z * t), 0.f);
    }
    const float4 q = s->m_quaternion;
    p = RayCast_rotate(make_float4(-q.x, -q.y, -q.z, q.w), p);
    const float4 sc = s->m_scale;
    return make_float4(p.x / sc.x, p.y / sc.y, p.z / sc.z, w);
}

// Both end points of the segment into the shape's space at the ray's time
// (to.w).
RC_FUNC void RayCast_segmentToShape(const RC_GLOBAL ShapeData* s, float4* from, float4* to)
{
    const float t = to->w;
    if (RayCast_isUnplaced(s, t)) return;
    *from = RayCast_pointToShape(s, *from, t);
    *to = RayCast_pointToShape(s, *to, t);
}

// A top-level leaf is entered when the shape is visible to the ray's kind and
// lies on one of the cast's render layers.
RC_FUNC int RayCast_isVisible(uint32_t shapeFlags, uint32_t rayMask, uint32_t shapeLayers, uint32_t castLayers)
{
    return (shapeFlags & rayMask) != 0u && (shapeLayers & castLayers) != 0u;
}

// The clipping plane p (d(x) = p.xyz . x + p.w): 0 when the whole segment lies
// behind it; otherwise the crossing, when inside the segment, becomes the
// smallest accepted fraction (the start lies behind) or the initial closest
// fraction (the end lies behind).
RC_FUNC int RayCast_clip(float4 plane, float4 from, float4 to, float* fMin, float* fClosest)
{
    const float df = RayCast_dot3(plane, from) + plane.w;
    const float dt = RayCast_dot3(plane, to) + plane.w;
    if (df < 0.f && dt < 0.f) return 0;
    const float t = -df / RayCast_dot3(plane, RayCast_sub(to, from));
    if (t > 0.f && t < 1.f)
    {
        if (df < 0.f)
            *fMin = t;
        else
            *fClosest = t;
    }
    return 1;
}

// Slab test of the box lo..hi against the segment from + f (to - from), with
// inv = 1 / (to - from): the entry fraction (at least 0) when the segment
// meets the box within [0, 1], else RC_FLT_MAX.
RC_FUNC float RayCast_slab(float4 lo, float4 hi, float4 from, float4 inv)
{
    const float ax = (lo.x - from.x) * inv.x, bx = (hi.x - from.x) * inv.x;
    const float ay = (lo.y - from.y) * inv.y, by = (hi.y - from.y) * inv.y;
    const float az = (lo.z - from.z) * inv.z, bz = (hi.z - from.z) * inv.z;
    // fmin/fmax drop the NaN of a segment lying in a slab's plane.
    const float entry = RC_FMAX(RC_FMAX(RC_FMAX(RC_FMIN(ax, bx), RC_FMIN(ay, by)), RC_FMIN(az, bz)), 0.f);
    const float exit = RC_FMIN(RC_FMIN(RC_FMIN(RC_FMAX(ax, bx), RC_FMAX(ay, by)), RC_FMAX(az, bz)), 1.f);
    return exit >= entry ? entry : RC_FLT_MAX;
}

// 1 / (to - from), component-wise (infinite along an axis the segment does
// not move in).
RC_FUNC float4 RayCast_inverseDir(float4 from, float4 to)
{
    return make_float4(1.f / (to.x - from.x), 1.f / (to.y - from.y), 1.f / (to.z - from.z), 0.f);
}

TARNEL_NS_END

#endif
