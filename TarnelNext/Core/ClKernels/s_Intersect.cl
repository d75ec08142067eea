#line 2 "s_Intersect.cl"
// Traversal of the two-level binary BVH of 64-byte fat nodes (the curve and
// out-of-core programs). The top-level root word carries no flags; a node
// whose first word has LEAF_FLAG set is a lone leaf record. Both forms use a
// contiguous stack of FAT_NODE_STACK_SIZE entries with TN_INVALID_IDX at its
// bottom; the nearer of two entered children is visited first.
#ifndef TNN_S_INTERSECT_CL
#define TNN_S_INTERSECT_CL

#define USE_FAT_BVH 1
#ifndef FAT_NODE_STACK_SIZE
#define FAT_NODE_STACK_SIZE 24
#endif

#if defined(RENDER_MODE_FIRST_HIT_BVH_COUNT)
#define TN_BVH2_COUNTER_ARG , GLOBAL u16* counter
#else
#define TN_BVH2_COUNTER_ARG
#endif

#if defined(RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT)
#define TN_BVH2_COUNT_LOOP() ++*counter
#else
#define TN_BVH2_COUNT_LOOP()
#endif
#if defined(RENDER_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE)
#define TN_BVH2_COUNT_STACK(sp) \
    if (*counter < (u16)(sp)) *counter = (u16)(sp)
#else
#define TN_BVH2_COUNT_STACK(sp)
#endif
#if defined(RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT)
#define TN_BVH2_COUNT_TRIAL(n) *counter += (u16)(n)
#else
#define TN_BVH2_COUNT_TRIAL(n)
#endif

// A reference names a leaf when it says so or when the record's first word
// does (a binary node's first word is always 0).
TN_INLINE bool Bvh2_isLeaf(u32 node, const GLOBAL u8* p)
{
    return (node & LEAF_FLAG) != 0u || (*(const GLOBAL u32*)p & LEAF_FLAG) != 0u;
}

TN_INLINE float4 Bvh2_invRay(float4 from, float4 to)
{
    const float4 d = to - from;
    return make_float4(1.f / d.x, 1.f / d.y, 1.f / d.z, 0.f);
}

// Picks the next node of a binary box node: the nearer entered child, the
// other one pushed while the stack has room. Returns TN_INVALID_IDX when no
// child is entered.
TN_INLINE u32 Bvh2_visit(const GLOBAL u8* p, float4 from, float4 to, float4 invRay, float maxt, u32 top, u32* stack,
                         int* sp)
{
    const GLOBAL FatNode* n = (const GLOBAL FatNode*)p;
    Aabb b0, b1;
    b0.m_min = make_float4(n->m_mi0[0], n->m_mi0[1], n->m_mi0[2], 0.f);
    b0.m_max = make_float4(n->m_ma0[0], n->m_ma0[1], n->m_ma0[2], 0.f);
    b1.m_min = make_float4(n->m_mi1[0], n->m_mi1[1], n->m_mi1[2], 0.f);
    b1.m_max = make_float4(n->m_ma1[0], n->m_ma1[1], n->m_ma1[2], 0.f);
    const float2 r0 = AabbIntersect2(&b0, &from, &to, &invRay, maxt);
    const float2 r1 = AabbIntersect2(&b1, &from, &to, &invRay, maxt);
    const bool in0 = r0.x <= r0.y, in1 = r1.x <= r1.y;
    const u32 c0 = n->m_child0 | top, c1 = n->m_child1 | top;
    if (in0 && in1)
    {
        const bool secondFirst = r1.x < r0.x;
        if (*sp < FAT_NODE_STACK_SIZE) stack[(*sp)++] = secondFirst ? c0 : c1;
        return secondFirst ? c1 : c0;
    }
    if (in0) return c0;
    if (in1) return c1;
    return TN_INVALID_IDX;
}

// A light leaf: the fraction of a sphere or disk light (the sphere at its
// unscaled radius), -1 for other lights.
TN_INLINE float Bvh2_castLight(const GLOBAL XformNodeHeader* h, float4 from, float4 to, float time)
{
    float f = -1.f;
    if (h->m_subtype == LIGHT_SPHERE)
        f = castRaySphere(h->m_translation, h->u.m_lightData.m_radius, from, to);
    else if (h->m_subtype == LIGHT_DISK)
    {
        float4 lf = from, lt = to;
        Scene_invTransform2T(h, &lf, &lt, time);
        f = castRayDisk(h->u.m_lightData.m_radius, lf, lt);
    }
    return f;
}

TN_INLINE Hit intersect(u32* stack, u32 rootWord, float4 from, float4 to, float time, u32 rayFlag, u32 shapeToIgnore,
                        float4* transmission, const GLOBAL XformNodeHeader* headers, const GLOBAL u8* bvhBase,
                        const GLOBAL u8* faceBase, const GLOBAL u8* vtxBase)
{
#define TNW_BINARY
#define TNW_FULL_HIT
#include "s_BvhWalk.cl"
    return hit;
}

TN_INLINE HitMin intersect1(u32* stack, u32 rootWord, const GLOBAL float* rayRecord, float time, u32 rayFlag,
                            u32 shapeToIgnore, GLOBAL float4* transmission, const GLOBAL XformNodeHeader* headers,
                            const GLOBAL u8* bvhBase, const GLOBAL u8* faceBase,
                            const GLOBAL u8* vtxBase TN_BVH2_COUNTER_ARG)
{
#define TNW_BINARY
#define TNW_SHAPE_ROOT(leaf) (leaf)->idx0
#define TNW_INV_PER_NODE
#define TNW_COUNT_LOOP TN_BVH2_COUNT_LOOP()
#define TNW_COUNT_TRIAL(n) TN_BVH2_COUNT_TRIAL(n)
#define TNW_COUNT_BOX TN_BVH2_COUNT_TRIAL(2)
#define TNW_COUNT_STACK(sp) TN_BVH2_COUNT_STACK(sp)
#include "s_BvhWalk.cl"
    return hit;
}

#endif
