#line 2 "s_IntersectTriangle.cl"
// The primitive tests under the BVH traversals: triangles (Pluecker and
// edge-based forms), sphere and disk lights, the slab test of a box, and the
// BVH records the traversals read. Rays are segments from `from` to `to`;
// every result is a fraction along that segment, and 1 (or a negative value
// for the lights) means no hit. The host build takes the records from
// RayCast/FatBVH.h.
#ifndef TNN_S_INTERSECT_TRIANGLE_CL
#define TNN_S_INTERSECT_TRIANGLE_CL

#ifndef CPU_IMPLEMENTATION
// Bits of a node reference; bits 0 to 28 are the offset in 16-byte units.
#define SECOND_TRI (1u << 29)
#define LEAF_FLAG (1u << 30)
#define TOP_FLAG (1u << 31)
#define OFFSET_MASK 0x1fffffffu

// Leaf record (16 bytes): the primitive id, then three words of caller data
// (a mesh leaf's vertex indices; a top-level leaf's entry node in idx0 and,
// as the two-level caster uploads it, 1 in idx1 where its shape is unplaced).
typedef struct LeafNode
{
    u32 m_leafData;
    u32 idx0;
    u32 idx1;
    u32 idx2;
} LeafNode;

// Binary node (64 bytes): the boxes of its two children.
typedef struct FatNode
{
    u32 m_isLeaf;
    float m_mi0[3];
    u32 m_child0;
    float m_ma0[3];
    u32 m_child1;
    float m_mi1[3];
    u32 m_xx2;
    float m_ma1[3];
} FatNode;
#endif

// Pluecker test, two-sided. bCrd receives the weights of v0, v1, v2.
TN_FORCE_INLINE float CollideUtils_castRay_Plucker(float4 v0, float4 v1, float4 v2, float4 from, float4 to, float4* bCrd)
{
    const float4 pa = v0 - from, pb = v1 - from, pc = v2 - from, pq = to - from;
    const float4 ab = pb - pa, bc = pc - pb, ca = pa - pc;
    const float4 normal = cross3(ab, pc - pa);
    const float d = dot3F4(pq, normal);
    const float inverse = d != 0.f ? 1.f / d : 0.f;
    const float t = dot3F4(pa, normal) * inverse;
    float u = dot3F4(cross3(bc, pb + pc), pq);
    float v = dot3F4(cross3(ca, pa + pc), pq);
    float w = dot3F4(cross3(ab, pa + pb), pq);
    const float sum = u + v + w;
    const float scale = sum != 0.f ? 1.f / sum : FLT_MAX;
    u *= scale;
    v *= scale;
    w *= scale;
    // Written so that a NaN weight rejects too.
    if (!(u >= 0.f && u <= 1.f && v >= 0.f && v <= 1.f && w >= 0.f && w <= 1.f)) return 1.f;
    *bCrd = make_float4(u, v, w, 0.f);
    return t > 0.f ? t : 1.f;
}

TN_INLINE float CollideUtils_castRay_Plucker1(float4 v0, float4 v1, float4 v2, float4 from, float4 to)
{
    float4 unused;
    return CollideUtils_castRay_Plucker(v0, v1, v2, from, to, &unused);
}

// Edge-based test with the weights u = 1 - v - w of v0, v of v1, w of v2.
TN_INLINE float CollideUtils_castRay(float4 v0, float4 v1, float4 v2, float4 from, float4 to, float4* bCrd)
{
    const float4 ab = v1 - v0, ac = v2 - v0, qp = from - to;
    const float4 normal = cross3(ab, ac);
    const float d = dot3F4(qp, normal);
    const float inverse = d != 0.f ? 1.f / d : FLT_MAX;
    const float4 ap = from - v0;
    const float t = dot3F4(ap, normal) * inverse;
    const float4 e = cross3(qp, ap);
    const float v = dot3F4(ac, e) * inverse;
    const float w = -dot3F4(ab, e) * inverse;
    const float u = 1.f - v - w;
    if (!(u >= 0.f && u <= 1.f && v >= 0.f && v <= 1.f && w >= 0.f && w <= 1.f)) return 1.f;
    *bCrd = make_float4(u, v, w, 0.f);
    return t > 0.f ? t : 1.f;
}

TN_INLINE float CollideUtils_castRay1(float4 v0, float4 v1, float4 v2, float4 from, float4 to)
{
    float4 unused;
    return CollideUtils_castRay(v0, v1, v2, from, to, &unused);
}

// Nearer root of the segment against the sphere (c, r); -1 without one. A
// segment starting inside gets a negative value.
TN_INLINE float castRaySphere(float4 c, float r, float4 from, float4 to)
{
    const float4 m = from - c, d = to - from;
    const float a = dot3F4(d, d);
    const float b = 2.f * dot3F4(m, d);
    const float q = dot3F4(m, m) - r * r;
    const float disc = b * b - 4.f * a * q;
    if (disc < 0.f || a == 0.f) return -1.f;
    return (-b - sqrt(disc)) / (2.f * a);
}

// The disk of radius r at the origin of its frame, normal +z.
TN_INLINE float castRayDisk(float r, float4 from, float4 to)
{
    const float dz = to.z - from.z;
    if (dz == 0.f) return -1.f;
    const float s = -from.z / dz;
    const float4 x = from + (to - from) * s;
    if (dot3F4(x, x) > r * r) return -1.f;
    return s;
}

// Slab test: (near, far) of the segment through the box, far limited by
// maxt and near by 0; the box is entered when near <= far.
TN_INLINE float2 AabbIntersect2(const Aabb* box, const float4* from, const float4* to, const float4* invRay,
                                float maxt)
{
    (void)to;
    const float fx = (box->m_max.x - from->x) * invRay->x, nx = (box->m_min.x - from->x) * invRay->x;
    const float fy = (box->m_max.y - from->y) * invRay->y, ny = (box->m_min.y - from->y) * invRay->y;
    const float fz = (box->m_max.z - from->z) * invRay->z, nz = (box->m_min.z - from->z) * invRay->z;
    const float farT = fmin(maxt, fmin(fmax(fx, nx), fmin(fmax(fy, ny), fmax(fz, nz))));
    const float nearT = fmax(0.f, fmax(fmin(fx, nx), fmax(fmin(fy, ny), fmin(fz, nz))));
    return make_float2(nearT, farT);
}

TN_INLINE float cross2(float4 a, float4 b) { return a.x * b.y - a.y * b.x; }

#endif
