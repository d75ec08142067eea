#line 2 "s_HwNodeModel.cl"
// The node-intersection operation of the hardware-intersection traversals
// (triangle and curve): a node pointer, a ray and a packed BVH descriptor
// give four words. For a box node they are the four child pointers, hit
// ones first and nearest first; for a triangle node the hit parameter as
// numerator and denominator plus two more words chosen by the descriptor's
// triangle return mode. Devices with the BVH-node instruction run it in
// hardware; with USE_REFERENCE_IMPL defined (and in the host build) the
// model below computes the same words, so the traversals run on any
// device. Texts that need it include this one; the host build compiles it
// as C++ with CPU_IMPLEMENTATION defined.
#ifndef TNN_S_HW_NODE_MODEL_CL
#define TNN_S_HW_NODE_MODEL_CL

#ifndef CPU_IMPLEMENTATION
// The model's arithmetic is exact IEEE single precision, operation by
// operation, as the host build computes it: no fused multiply-adds.
#pragma OPENCL FP_CONTRACT OFF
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
// The kernel library's fmax and fmin: the C library's results, inline.
#define HWI_FMAX(a, b) fmax((a), (b))
#define HWI_FMIN(a, b) fmin((a), (b))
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
// What both four-wide traversals hand the operation.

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

// The vectors the operation takes carry z again in w.
TN_INLINE float4 Hwi_vec(float4 v) { return make_float4(v.x, v.y, v.z, v.z); }

#endif
