#line 2 "s_IntersectHWI.cl"
// Hardware-intersection traversal over converted four-wide BVHs (64-byte
// slots, node pointer = slot * 8 + node type).
//
// The node-intersection operation takes a node pointer, a ray and a packed
// BVH descriptor and returns four words: for a box node the four child
// pointers, hit ones first and nearest first; for a triangle node the hit
// parameter as numerator and denominator plus two more words chosen by the
// descriptor's triangle return mode. Devices with the BVH-node instruction
// run it in hardware; with USE_REFERENCE_IMPL defined (and in the host
// build) the model below computes the same words, so the traversal runs on
// any device. The host build compiles this text as C++ with
// CPU_IMPLEMENTATION defined.
#ifndef TNN_S_INTERSECT_HWI_CL
#define TNN_S_INTERSECT_HWI_CL

#ifndef CPU_IMPLEMENTATION
// The model's arithmetic is exact IEEE single precision, operation by
// operation, as the host build computes it: no fused multiply-adds.
#pragma OPENCL FP_CONTRACT OFF
#endif

#ifndef FAT_NODE_STACK_SIZE
#define FAT_NODE_STACK_SIZE 24
#endif
#ifndef WG_SIZE
#define WG_SIZE 64
#endif

#define HWI_NODE_TRIANGLE0 0u
#define HWI_NODE_FP16 4u
#define HWI_NODE_FP32 5u
#define HWI_NODE_USER 7u
#define INVALID_NODE 0xFFFFFFFFu
#define HWI_TOP_FLAG 0x80000000u
#define HWI_SECOND_TRI 0x20000000u
#define HWI_NODE_TYPE(p) ((p)&7u)

#ifdef CPU_IMPLEMENTATION
#define HWI_ISNAN(x) std::isnan(x)
#define HWI_ISINF(x) std::isinf(x)
#define HWI_FMAX(a, b) std::fmax((a), (b))
#define HWI_FMIN(a, b) std::fmin((a), (b))
#define HWI_LOAD_HALF(i, p) halfBitsToFloat(((const u16*)(p))[i])
#define HWI_INF std::numeric_limits<float>::infinity()
#define HWI_STACK_PTR u32*
#define HWI_TRANSMISSION_PTR float4*
#else
#define HWI_ISNAN(x) isnan(x)
#define HWI_ISINF(x) isinf(x)
#define HWI_FMAX(a, b) fmax((a), (b))
#define HWI_FMIN(a, b) fmin((a), (b))
#define HWI_LOAD_HALF(i, p) vload_half((i), (const GLOBAL half*)(p))
#define HWI_INF INFINITY
#define HWI_STACK_PTR LOCAL u32*
#define HWI_TRANSMISSION_PTR GLOBAL float4*
#endif

// ---------------------------------------------------------------------------
// BVH descriptor: two 64-bit words.
//   s0: bits 0-39 base address / 256, 55-62 box growing ulps, 63 box sorting.
//   s1: bits 0-41 addressable slots, 56 triangle return mode, 57-58 cache
//       hint, 59 page hint, 60-63 type (always 8).

typedef struct PackedBvhDescriptor
{
    u64 s0;
    u64 s1;
} PackedBvhDescriptor;

typedef struct BvhDescriptor
{
    u64 m_baseAddress;
    u32 m_boxGrowingUlp;
    u32 m_boxSortingEnable;
    u64 m_size;
    u32 m_type;
    u32 m_triangleReturnMode;
} BvhDescriptor;

#define HWI_MASK40 ((u64)0xFFFFFFFFFFUL)
#define HWI_MASK42 ((u64)0x3FFFFFFFFFFUL)

TN_INLINE PackedBvhDescriptor pack_bvh_descriptor(u64 base, u64 size, u32 boxSortEnable, u32 boxGrowUlp,
                                                  u32 pageHint, u32 triangleReturnMode, u32 cacheHint)
{
    PackedBvhDescriptor d;
    d.s0 = ((base / 256u) & HWI_MASK40) | ((u64)(boxGrowUlp & 0xFFu) << 55) | ((u64)(boxSortEnable & 1u) << 63);
    d.s1 = (size & HWI_MASK42) | ((u64)(triangleReturnMode & 1u) << 56) | ((u64)(cacheHint & 3u) << 57) |
           ((u64)(pageHint & 1u) << 59) | ((u64)8u << 60);
    return d;
}

TN_INLINE BvhDescriptor unpack_bvh_descriptor(PackedBvhDescriptor d)
{
    BvhDescriptor r;
    r.m_baseAddress = (d.s0 & HWI_MASK40) * 256u;
    r.m_boxGrowingUlp = (u32)((d.s0 >> 55) & 0xFFu);
    r.m_boxSortingEnable = (u32)(d.s0 >> 63);
    r.m_size = d.s1 & HWI_MASK42;
    r.m_triangleReturnMode = (u32)((d.s1 >> 56) & 1u);
    r.m_type = (u32)(d.s1 >> 60);
    return r;
}

// ---------------------------------------------------------------------------
// The reference model.

TN_INLINE float hw_sign(float x) { return x < 0.f ? -1.f : 1.f; }

// v moved n units in the last place away from zero. Zero, denormals,
// infinities and NaN are returned unchanged; a carry out of the significand
// raises the exponent, and an exponent that reaches 255 gives the largest
// finite value of v's sign.
TN_INLINE float hw_add_ulp(float v, u32 n)
{
    const u32 bits = as_uint(v);
    const u32 sign = bits & 0x80000000u;
    u32 e = (bits >> 23) & 0xFFu;
    if (e == 0u || e == 255u) return v;
    u32 sig = (bits & 0x7FFFFFu) | 0x800000u;
    sig += n;
    if (sig >= 0x1000000u)
    {
        sig >>= 1;
        ++e;
    }
    if (e >= 255u) return as_float(sign | 0x7F7FFFFFu);
    return as_float(sign | (e << 23) | (sig & 0x7FFFFFu));
}

// Slab test of one child box; *nearOut receives the entry distance. The box
// is kept when near <= far grown by growUlp units.
TN_INLINE bool hw_ray_box_test(float4 o, float4 inv, float4 mn, float4 mx, float extent, u32 growUlp, float* nearOut)
{
    const float lx = (mn.x - o.x) * inv.x, ly = (mn.y - o.y) * inv.y, lz = (mn.z - o.z) * inv.z;
    const float hx = (mx.x - o.x) * inv.x, hy = (mx.y - o.y) * inv.y, hz = (mx.z - o.z) * inv.z;
    const float ex = inv.x >= 0.f ? lx : hx, ey = inv.y >= 0.f ? ly : hy, ez = inv.z >= 0.f ? lz : hz;
    const float xx = inv.x >= 0.f ? hx : lx, xy = inv.y >= 0.f ? hy : ly, xz = inv.z >= 0.f ? hz : lz;
    const float tEnter = HWI_FMAX(HWI_FMAX(ex, ey), ez);
    const float tExit = HWI_FMIN(HWI_FMIN(xx, xy), xz);
    float nearT = HWI_FMAX(tEnter, 0.f);
    float farT = HWI_FMIN(tExit, extent);
    if (HWI_ISNAN(tEnter) || HWI_ISNAN(tExit))
    {
        nearT = HWI_INF;
        farT = -HWI_INF;
    }
    *nearOut = nearT;
    return nearT <= hw_add_ulp(farT, growUlp);
}

typedef struct TriResult
{
    float t_num;
    float t_denom;
    u32 hit_status;
    float Uz;
    float Vz;
    float Wz;
} TriResult;

// The rule that decides an edge on which the ray lies (a zero barycentric
// numerator): a ray on a shared edge belongs to exactly one of two
// consistently wound triangles.
TN_INLINE bool hw_edgeMissed(float py, float qy, float ry, bool winding)
{
    if (py == 0.f && qy == 0.f) return ry > 0.f;
    const bool below = py < 0.f || (py == 0.f && qy > 0.f);
    return below != winding;
}

// Watertight ray-triangle test in the frame where the direction's largest
// component is z; the parameter is t_num / t_denom.
TN_INLINE TriResult hw_intersect_triangle(float4 o, float4 d, float4 a, float4 b, float4 c, u32 mode)
{
    int kz = 0;
    float m = fabs(d.x);
    if (m < fabs(d.y))
    {
        kz = 1;
        m = fabs(d.y);
    }
    if (m < fabs(d.z)) kz = 2;
    // kz = 2 keeps (x, y, z), kz = 1 takes (z, x, y), kz = 0 takes (y, z, x).
    float4 po = o, pd = d, pa = a, pb = b, pc = c;
    if (kz == 1)
    {
        po = make_float4(o.z, o.x, o.y, 0.f);
        pd = make_float4(d.z, d.x, d.y, 0.f);
        pa = make_float4(a.z, a.x, a.y, 0.f);
        pb = make_float4(b.z, b.x, b.y, 0.f);
        pc = make_float4(c.z, c.x, c.y, 0.f);
    }
    else if (kz == 0)
    {
        po = make_float4(o.y, o.z, o.x, 0.f);
        pd = make_float4(d.y, d.z, d.x, 0.f);
        pa = make_float4(a.y, a.z, a.x, 0.f);
        pb = make_float4(b.y, b.z, b.x, 0.f);
        pc = make_float4(c.y, c.z, c.x, 0.f);
    }
    const float4 A = pa - po, B = pb - po, C = pc - po;
    const float ax = A.x * pd.z - pd.x * A.z, ay = A.y * pd.z - pd.y * A.z, az = A.z;
    const float bx = B.x * pd.z - pd.x * B.z, by = B.y * pd.z - pd.y * B.z, bz = B.z;
    const float cx = C.x * pd.z - pd.x * C.z, cy = C.y * pd.z - pd.y * C.z, cz = C.z;
    const float U = cx * by - cy * bx;
    const float V = ax * cy - ay * cx;
    const float W = bx * ay - by * ax;
    bool missed = (U < 0.f || V < 0.f || W < 0.f) && (U > 0.f || V > 0.f || W > 0.f);

    TriResult r;
    r.t_num = (U * az + V * bz) + W * cz;
    r.Uz = U * pd.z;
    r.Vz = V * pd.z;
    r.Wz = W * pd.z;
    r.t_denom = (r.Uz + r.Vz) + r.Wz;
    missed = missed || r.t_denom == 0.f || r.t_num * hw_sign(r.t_denom) <= 0.f || HWI_ISNAN(r.t_num);
    const bool winding = r.t_denom > 0.f;
    if (fabs(U) == 0.f) missed = missed || hw_edgeMissed(by, cy, ay, winding);
    if (fabs(V) == 0.f) missed = missed || hw_edgeMissed(cy, ay, by, winding);
    if (fabs(W) == 0.f) missed = missed || hw_edgeMissed(ay, by, cy, winding);
    r.hit_status = missed ? 0u : 1u;
    if (missed)
    {
        if (mode == 1u)
            r.t_num = r.t_denom < 0.f ? -HWI_INF : HWI_INF;
        else
        {
            r.t_num = HWI_INF;
            r.t_denom = 1.f;
        }
    }
    return r;
}

TN_INLINE float hw_pickNumerator(const TriResult* r, u32 sel)
{
    return sel == 1u ? r->Vz : (sel == 2u ? r->Wz : r->Uz);
}

TN_INLINE float4 hw_loadVertex(const GLOBAL u32* w, int v)
{
    return make_float4(as_float(w[3 * v]), as_float(w[3 * v + 1]), as_float(w[3 * v + 2]), 0.f);
}

// The reference model over a 64-bit node pointer (slot index relative to
// the descriptor's base address).
TN_INLINE uint4 hw_bvh64_intersect_ray(u64 pointer, float extent, float4 origin, float4 dir, float4 invDir,
                                       PackedBvhDescriptor packed)
{
    const BvhDescriptor desc = unpack_bvh_descriptor(packed);
    if (desc.m_type != 8u) return make_uint4(0u, 0u, 0u, 0u);
    const u32 type = (u32)(pointer & 7u);
    const u64 index = pointer >> 3;
    const bool anyNan = HWI_ISNAN(dir.x) || HWI_ISNAN(dir.y) || HWI_ISNAN(dir.z) || HWI_ISNAN(invDir.x) ||
                        HWI_ISNAN(invDir.y) || HWI_ISNAN(invDir.z) || HWI_ISNAN(origin.x) ||
                        HWI_ISNAN(origin.y) || HWI_ISNAN(origin.z) || HWI_ISNAN(extent);
    const bool infOrigin = HWI_ISINF(origin.x) || HWI_ISINF(origin.y) || HWI_ISINF(origin.z);
    const bool valid = type <= 5u && !anyNan && !infOrigin && index < desc.m_size;
    if (!valid)
    {
        if (type < 4u)
        {
            if (desc.m_triangleReturnMode == 0u) return make_uint4(as_uint(HWI_INF), as_uint(1.f), 0xFFFFFFFFu, 0u);
            return make_uint4(as_uint(HWI_INF), as_uint(1.f), as_uint(0.f), as_uint(0.f));
        }
        return make_uint4(INVALID_NODE, INVALID_NODE, INVALID_NODE, INVALID_NODE);
    }
    const GLOBAL u32* w = (const GLOBAL u32*)(desc.m_baseAddress + index * 64u);
    if (type < 4u)
    {
        // Triangles (v0, v1, v2), (v1, v3, v2), (v2, v3, v4), (v2, v4, v0).
        const int ia = type == 0u ? 0 : (type == 3u ? 2 : (type == 1u ? 1 : 2));
        const int ib = type == 0u ? 1 : (type == 3u ? 4 : 3);
        const int ic = type == 0u ? 2 : (type == 1u ? 2 : (type == 2u ? 4 : 0));
        const TriResult r = hw_intersect_triangle(origin, dir, hw_loadVertex(w, ia), hw_loadVertex(w, ib),
                                                  hw_loadVertex(w, ic), desc.m_triangleReturnMode);
        const u32 triangleId = w[15];
        if (desc.m_triangleReturnMode == 1u)
        {
            const u32 id = (triangleId >> (8u * type)) & 0xFFu;
            return make_uint4(as_uint(r.t_num), as_uint(r.t_denom), as_uint(hw_pickNumerator(&r, id & 3u)),
                              as_uint(hw_pickNumerator(&r, (id >> 2) & 3u)));
        }
        return make_uint4(as_uint(r.t_num), as_uint(r.t_denom), triangleId + type, r.hit_status);
    }

    u32 child[4];
    float nearT[4];
    int valid4[4];
    for (int k = 0; k < 4; ++k)
    {
        child[k] = w[k];
        float4 mn, mx;
        if (type == HWI_NODE_FP16)
        {
            const GLOBAL u32* halves = w + 4;
            mn = make_float4(HWI_LOAD_HALF(6 * k + 0, halves), HWI_LOAD_HALF(6 * k + 1, halves),
                             HWI_LOAD_HALF(6 * k + 2, halves), 0.f);
            mx = make_float4(HWI_LOAD_HALF(6 * k + 3, halves), HWI_LOAD_HALF(6 * k + 4, halves),
                             HWI_LOAD_HALF(6 * k + 5, halves), 0.f);
        }
        else
        {
            const GLOBAL u32* box = w + 4 + 6 * k;
            mn = make_float4(as_float(box[0]), as_float(box[1]), as_float(box[2]), 0.f);
            mx = make_float4(as_float(box[3]), as_float(box[4]), as_float(box[5]), 0.f);
        }
        float n = 0.f;
        const bool kept = hw_ray_box_test(origin, invDir, mn, mx, extent, desc.m_boxGrowingUlp, &n);
        if (!kept) child[k] = INVALID_NODE;
        nearT[k] = n;
        valid4[k] = kept ? 1 : 0;
    }
    if (desc.m_boxSortingEnable)
    {
        const int pa[5] = {0, 1, 0, 2, 1}, pb[5] = {2, 3, 1, 3, 2};
        for (int s = 0; s < 5; ++s)
        {
            const int a = pa[s], b = pb[s];
            if ((valid4[b] && nearT[b] < nearT[a]) || !valid4[a])
            {
                const u32 c = child[a];
                child[a] = child[b];
                child[b] = c;
                const float t = nearT[a];
                nearT[a] = nearT[b];
                nearT[b] = t;
                const int v = valid4[a];
                valid4[a] = valid4[b];
                valid4[b] = v;
            }
        }
    }
    return make_uint4(child[0], child[1], child[2], child[3]);
}

TN_INLINE uint4 hw_bvh_intersect_ray(u32 pointer, float extent, float4 origin, float4 dir, float4 invDir,
                                     PackedBvhDescriptor packed)
{
    return hw_bvh64_intersect_ray((u64)pointer, extent, origin, dir, invDir, packed);
}

// The operation the traversals call. Without the reference model these
// would map onto the device's BVH-node instruction; no device here has one,
// so both forms run the model.
TN_INLINE uint4 intersectBvhNode(u32 pointer, float extent, float4 origin, float4 dir, float4 invDir,
                                 PackedBvhDescriptor desc)
{
    return hw_bvh_intersect_ray(pointer, extent, origin, dir, invDir, desc);
}

TN_INLINE uint4 intersectBvhNode64(u64 pointer, float extent, float4 origin, float4 dir, float4 invDir,
                                   PackedBvhDescriptor desc)
{
    return hw_bvh64_intersect_ray(pointer, extent, origin, dir, invDir, desc);
}

// ---------------------------------------------------------------------------
// Two-level traversal.

// A converted BVH placed in device memory. The descriptor's base is the
// node array's address rounded down to 256 bytes; pointers carry the slot
// bias between the two (the array itself is 64-byte aligned).
typedef struct HwiLevel
{
    const GLOBAL u8* m_nodes;
    PackedBvhDescriptor m_desc;
    u32 m_slotBias;
} HwiLevel;

TN_INLINE HwiLevel Hwi_level(const GLOBAL u8* nodes)
{
    HwiLevel l;
    l.m_nodes = nodes;
    const u64 address = (u64)(size_t)nodes;
    l.m_slotBias = (u32)((address & 255u) / 64u);
    l.m_desc = pack_bvh_descriptor(address, HWI_MASK42, 1u, 6u, 0u, 1u, 0u);
    return l;
}

TN_INLINE float4 Hwi_vec(float4 v) { return make_float4(v.x, v.y, v.z, v.z); }

TN_INLINE float4 Hwi_inv(float4 d) { return make_float4(1.f / d.x, 1.f / d.y, 1.f / d.z, 1.f / d.z); }

TN_INLINE float Hwi_castSphere(float4 c, float r, float4 from, float4 to)
{
    const float4 m = from - c, d = to - from;
    const float a = dot3F4(d, d);
    const float b = 2.f * dot3F4(m, d);
    const float q = dot3F4(m, m) - r * r;
    const float disc = b * b - 4.f * a * q;
    if (disc < 0.f || a == 0.f) return -1.f;
    return (-b - sqrt(disc)) / (2.f * a);
}

TN_INLINE float Hwi_castDisk(float r, float4 from, float4 to)
{
    const float dz = to.z - from.z;
    if (dz == 0.f) return -1.f;
    const float s = -from.z / dz;
    const float4 x = from + (to - from) * s;
    if (dot3F4(x, x) > r * r) return -1.f;
    return s;
}

TN_INLINE bool Hwi_transmits(const GLOBAL XformNodeHeader* h, u32 rayFlag)
{
    if (!hasTransmission(h)) return false;
    const bool shadow = (rayFlag & XF_VISIBLE_SHADOW) != 0u;
    const bool approx = (rayFlag & XF_VISIBLE_APPROX_TRANSMISSION) != 0u &&
                        (shadow || (h->m_flags & XF_ALLOW_IMPLICIT_APPROX) != 0u);
    const bool exact = shadow && (h->m_flags & XF_HAS_EXACT_TRANSMISSION) != 0u;
    return approx || exact;
}

#if defined(RENDER_MODE_FIRST_HIT_BVH_COUNT)
#define HWI_COUNTER_ARG , GLOBAL u16* counter
#else
#define HWI_COUNTER_ARG
#endif

// Nearest hit of the segment from -> from + dir * length of the ray record
// (origin, time, direction, length). The stack is interleaved: entry k of
// this work item lies k * WG_SIZE words after its first entry.
TN_INLINE HitMin intersect(HWI_STACK_PTR stack, u32 cBvhRootIdx, const GLOBAL float* ray, float time, u32 rayFlag,
                           u32 shapeToIgnore, HWI_TRANSMISSION_PTR transmissionOut,
                           const GLOBAL XformNodeHeader* gXformNodeHeaders, const GLOBAL u8* gBvhBase HWI_COUNTER_ARG)
{
    HitMin hit;
    HitMinClear(&hit);
    if (cBvhRootIdx == TN_INVALID_IDX) return hit;
    const float4 wFrom = make_float4(ray[0], ray[1], ray[2], 0.f);
    const float4 wTo = wFrom + make_float4(ray[4], ray[5], ray[6], 0.f) * ray[7];
    const HwiLevel topLevel = Hwi_level(gBvhBase + (size_t)cBvhRootIdx * HWI_CACHE_ALIGNMENT);
    HwiLevel level = topLevel;
    float4 from = wFrom, dir = wTo - wFrom;
    float4 invDir = Hwi_inv(dir);
    u32 shape = 0;
    int sp = 0;
    stack[sp] = INVALID_NODE;
    sp += WG_SIZE;
    u32 node = HWI_NODE_FP32 | HWI_TOP_FLAG;
    while (node != INVALID_NODE)
    {
#if defined(RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT)
        ++*counter;
#endif
        const u32 top = node & HWI_TOP_FLAG;
        const u32 p = node & ~HWI_TOP_FLAG;
        const u32 type = HWI_NODE_TYPE(p);
        if (type == HWI_NODE_USER)
        {
            const GLOBAL u32* w = (const GLOBAL u32*)(level.m_nodes + (size_t)(p >> 3) * 64u);
            const u32 uid = w[12], bottom = w[13];
            const GLOBAL XformNodeHeader* h = gXformNodeHeaders + uid;
            const bool skip = uid == shapeToIgnore || (h->m_flags & rayFlag) == 0u ||
                              (isPerfectTransmission(h) && (rayFlag & XF_VISIBLE_APPROX_TRANSMISSION) &&
                               (rayFlag & XF_VISIBLE_SHADOW));
            if (!skip)
            {
                if (h->m_type == NODE_LIGHT)
                {
#if defined(RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT)
                    ++*counter;
#endif
                    float t = -1.f;
                    if (h->m_subtype == LIGHT_SPHERE)
                        t = Hwi_castSphere(h->m_translation, h->u.m_lightData.m_radius * h->m_scale.x, wFrom, wTo);
                    else if (h->m_subtype == LIGHT_DISK)
                    {
                        float4 lf = wFrom, lt = wTo;
                        Scene_invTransform2T(h, &lf, &lt, time);
                        t = Hwi_castDisk(h->u.m_lightData.m_radius, lf, lt);
                    }
                    if (t > 0.f && t < hit.m_fraction)
                    {
                        hit.m_fraction = t;
                        hit.m_idx = 0;
                        hit.m_shapeIdx = uid;
                    }
                }
                else if (h->u.m_shapeData.m_bvhOffset != TN_INVALID_IDX)
                {
                    float4 lf = wFrom, lt = wTo;
                    Scene_invTransform2T(h, &lf, &lt, time);
                    shape = uid;
                    from = lf;
                    dir = lt - lf;
                    invDir = Hwi_inv(dir);
                    level = Hwi_level(gBvhBase + (size_t)h->u.m_shapeData.m_bvhOffset * HWI_CACHE_ALIGNMENT);
                    node = bottom & ~HWI_TOP_FLAG;
                    continue;
                }
            }
        }
        else
        {
            const u32 biased = (((p >> 3) + level.m_slotBias) << 3) | type;
            const uint4 r =
                intersectBvhNode(biased, hit.m_fraction, Hwi_vec(from), Hwi_vec(dir), Hwi_vec(invDir), level.m_desc);
            if (type < 4u)
            {
#if defined(RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT)
                ++*counter;
#endif
                const float f = as_float(r.x) / as_float(r.y);
                if (f < hit.m_fraction)
                {
                    const GLOBAL XformNodeHeader* h = gXformNodeHeaders + shape;
                    if (Hwi_transmits(h, rayFlag))
                        *transmissionOut = *transmissionOut * getTransmission(h);
                    else
                    {
                        const GLOBAL u32* w = (const GLOBAL u32*)(level.m_nodes + (size_t)(p >> 3) * 64u);
                        const u32 face = w[12];
                        hit.m_fraction = f;
                        hit.m_idx = face & ~HWI_SECOND_TRI;
                        HitMinSetShapeIdx(&hit, shape);
                        HitMinSetHitSecondTri(&hit, face & HWI_SECOND_TRI);
                    }
                }
            }
            else
            {
#if defined(RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT)
                *counter += 4;
#endif
                if (r.x != INVALID_NODE)
                {
                    const u32 rest[3] = {r.w, r.z, r.y};
                    for (int k = 0; k < 3; ++k)
                    {
                        if (sp >= FAT_NODE_STACK_SIZE * WG_SIZE) break;
                        stack[sp] = rest[k] == INVALID_NODE ? INVALID_NODE : (rest[k] | top);
#if defined(RENDER_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE)
                        if (*counter < (u16)sp) *counter = (u16)sp;
#endif
                        if (rest[k] != INVALID_NODE) sp += WG_SIZE;
                    }
                    node = r.x | top;
                    continue;
                }
            }
        }
        sp -= WG_SIZE;
        node = stack[sp];
        if (!top && (node & HWI_TOP_FLAG))
        {
            shape = 0;
            from = wFrom;
            dir = wTo - wFrom;
            invDir = Hwi_inv(dir);
            level = topLevel;
        }
    }
    return hit;
}

#endif
