#line 2 "s_IntersectHWI.cl"
// Hardware-intersection traversal over converted four-wide BVHs (64-byte
// slots, node pointer = slot * 8 + node type).
//
// Each node is visited with the node-intersection operation of
// s_HwNodeModel (the device instruction, or its reference model). The host
// build compiles this text as C++ with CPU_IMPLEMENTATION defined.
#ifndef TNN_S_INTERSECT_HWI_CL
#define TNN_S_INTERSECT_HWI_CL

// s_HwNodeModel, included below before any code, keeps the arithmetic exact
// IEEE single precision (no fused multiply-adds) for the rest of the program.
#ifndef FAT_NODE_STACK_SIZE
#define FAT_NODE_STACK_SIZE 24
#endif
#ifndef WG_SIZE
#define WG_SIZE 64
#endif

#include "s_HwNodeModel.cl"

// ---------------------------------------------------------------------------
// Two-level traversal.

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
