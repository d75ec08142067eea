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

TN_INLINE Hit intersect(u32* stack, u32 rootWord, float4 from, float4 to, float time, u32 rayFlag, u32 shapeToIgnore,
                        float4* transmission, const GLOBAL XformNodeHeader* headers, const GLOBAL u8* bvhBase,
                        const GLOBAL u8* faceBase, const GLOBAL u8* vtxBase)
{
    (void)faceBase;
    Hit hit;
    HitClear(&hit);
    hit.m_bx = hit.m_by = hit.m_nx = hit.m_ny = 0.f;
    if (rootWord == TN_INVALID_IDX) return hit;
    const GLOBAL u8* topBase = bvhBase + (size_t)(rootWord & OFFSET_MASK) * CACHE_ALIGNMENT;
    const GLOBAL u8* base = topBase;
    int sp = 0;
    stack[sp++] = TN_INVALID_IDX;
    u32 node = TOP_FLAG;
    float4 lfrom = from, lto = to;
    float4 invRay = Bvh2_invRay(lfrom, lto);
    u32 shape = 0;
    while (node != TN_INVALID_IDX)
    {
        const u32 top = node & TOP_FLAG;
        const GLOBAL u8* p = base + (size_t)(node & OFFSET_MASK) * CACHE_ALIGNMENT;
        if (Bvh2_isLeaf(node, p))
        {
            const GLOBAL LeafNode* leaf = (const GLOBAL LeafNode*)p;
            if (top)
            {
                const u32 uid = leaf->m_leafData & ~LEAF_FLAG;
                const GLOBAL XformNodeHeader* h = headers + uid;
                if (uid != shapeToIgnore && (h->m_flags & rayFlag) != 0u)
                {
                    if (h->m_type == NODE_LIGHT)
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
                        if (f > 0.f && f < hit.m_fraction)
                        {
                            hit.m_fraction = f;
                            hit.m_idx = 0;
                            hit.m_shapeIdx = uid;
                        }
                    }
                    else if (h->u.m_shapeData.m_bvhOffset != TN_INVALID_IDX)
                    {
                        lfrom = from;
                        lto = to;
                        Scene_invTransform2T(h, &lfrom, &lto, time);
                        invRay = Bvh2_invRay(lfrom, lto);
                        shape = uid;
                        base = bvhBase + (size_t)h->u.m_shapeData.m_bvhOffset * CACHE_ALIGNMENT;
                        node = 0;
                        continue;
                    }
                }
            }
            else
            {
                u32 face = leaf->m_leafData & ~LEAF_FLAG;
                const u32 second = face & SECOND_TRI;
                face &= ~SECOND_TRI;
                const GLOBAL XformNodeHeader* h = headers + shape;
                const GLOBAL u8* vtx = vtxBase + (size_t)h->u.m_shapeData.m_vtxOffsets[0] * CACHE_ALIGNMENT;
                float4 v0 = Scene_loadPosition(vtx, (int)leaf->idx0);
                float4 v1 = Scene_loadPosition(vtx, (int)leaf->idx1);
                float4 v2 = Scene_loadPosition(vtx, (int)leaf->idx2);
                if (second)
                {
                    const float4 c = v2;
                    v2 = v1;
                    v1 = v0;
                    v0 = c;
                }
                float4 bCrd = make_float4(0.f, 0.f, 0.f, 0.f);
                const float f = CollideUtils_castRay_Plucker(v0, v1, v2, lfrom, lto, &bCrd);
                if (f > 0.f && f < hit.m_fraction)
                {
                    if (hasTransmission(h) && (rayFlag & XF_VISIBLE_APPROX_TRANSMISSION))
                    {
                        *transmission = *transmission * getTransmission(h);
                    }
                    else
                    {
                        hit.m_fraction = f;
                        hit.m_idx = face;
                        hit.m_bx = bCrd.x;
                        hit.m_by = bCrd.y;
                        const float2 n = encodeDir(cross3(v1 - v0, v2 - v0));
                        hit.m_nx = n.x;
                        hit.m_ny = n.y;
                        hit.m_shapeIdx = shape;
                        HitSetHitSecondTri(&hit, second);
                    }
                }
            }
        }
        else
        {
            const u32 next = Bvh2_visit(p, lfrom, lto, invRay, hit.m_fraction, top, stack, &sp);
            if (next != TN_INVALID_IDX)
            {
                node = next;
                continue;
            }
        }
        node = stack[--sp];
        if (!top && (node & TOP_FLAG))
        {
            shape = 0;
            lfrom = from;
            lto = to;
            invRay = Bvh2_invRay(lfrom, lto);
            base = topBase;
        }
    }
    return hit;
}

TN_INLINE HitMin intersect1(u32* stack, u32 rootWord, const GLOBAL float* rayRecord, float time, u32 rayFlag,
                            u32 shapeToIgnore, GLOBAL float4* transmission, const GLOBAL XformNodeHeader* headers,
                            const GLOBAL u8* bvhBase, const GLOBAL u8* faceBase,
                            const GLOBAL u8* vtxBase TN_BVH2_COUNTER_ARG)
{
    (void)faceBase;
    HitMin hit;
    HitMinClear(&hit);
    if (rootWord == TN_INVALID_IDX) return hit;
    const float4 from = make_float4(rayRecord[0], rayRecord[1], rayRecord[2], 0.f);
    const float4 to = from + make_float4(rayRecord[4], rayRecord[5], rayRecord[6], 0.f) * rayRecord[7];
    const GLOBAL u8* topBase = bvhBase + (size_t)(rootWord & OFFSET_MASK) * CACHE_ALIGNMENT;
    const GLOBAL u8* base = topBase;
    int sp = 0;
    stack[sp++] = TN_INVALID_IDX;
    TN_BVH2_COUNT_STACK(sp);
    u32 node = TOP_FLAG;
    float4 lfrom = from, lto = to;
    u32 shape = 0;
    while (node != TN_INVALID_IDX)
    {
        TN_BVH2_COUNT_LOOP();
        const u32 top = node & TOP_FLAG;
        const GLOBAL u8* p = base + (size_t)(node & OFFSET_MASK) * CACHE_ALIGNMENT;
        if (Bvh2_isLeaf(node, p))
        {
            const GLOBAL LeafNode* leaf = (const GLOBAL LeafNode*)p;
            if (top)
            {
                const u32 uid = leaf->m_leafData & ~LEAF_FLAG;
                const GLOBAL XformNodeHeader* h = headers + uid;
                if (uid != shapeToIgnore && (h->m_flags & rayFlag) != 0u)
                {
                    if (h->m_type == NODE_LIGHT)
                    {
                        TN_BVH2_COUNT_TRIAL(1);
                        float f = -1.f;
                        if (h->m_subtype == LIGHT_SPHERE)
                            f = castRaySphere(h->m_translation, h->u.m_lightData.m_radius, from, to);
                        else if (h->m_subtype == LIGHT_DISK)
                        {
                            float4 lf = from, lt = to;
                            Scene_invTransform2T(h, &lf, &lt, time);
                            f = castRayDisk(h->u.m_lightData.m_radius, lf, lt);
                        }
                        if (f > 0.f && f < hit.m_fraction)
                        {
                            hit.m_fraction = f;
                            hit.m_idx = 0;
                            hit.m_shapeIdx = uid;
                        }
                    }
                    else if (h->u.m_shapeData.m_bvhOffset != TN_INVALID_IDX)
                    {
                        lfrom = from;
                        lto = to;
                        Scene_invTransform2T(h, &lfrom, &lto, time);
                        shape = uid;
                        base = bvhBase + (size_t)h->u.m_shapeData.m_bvhOffset * CACHE_ALIGNMENT;
                        node = leaf->idx0;
                        continue;
                    }
                }
            }
            else
            {
                u32 face = leaf->m_leafData & ~LEAF_FLAG;
                const u32 second = face & SECOND_TRI;
                face &= ~SECOND_TRI;
                const GLOBAL XformNodeHeader* h = headers + shape;
                const GLOBAL u8* vtx = vtxBase + (size_t)h->u.m_shapeData.m_vtxOffsets[0] * CACHE_ALIGNMENT;
                TN_BVH2_COUNT_TRIAL(1);
                const float f = CollideUtils_castRay_Plucker1(Scene_loadPosition(vtx, (int)leaf->idx0),
                                                              Scene_loadPosition(vtx, (int)leaf->idx1),
                                                              Scene_loadPosition(vtx, (int)leaf->idx2), lfrom, lto);
                if (f > 0.f && f < hit.m_fraction)
                {
                    if (hasTransmission(h) && (rayFlag & XF_VISIBLE_APPROX_TRANSMISSION))
                    {
                        *transmission = *transmission * getTransmission(h);
                    }
                    else
                    {
                        hit.m_fraction = f;
                        hit.m_idx = face;
                        hit.m_shapeIdx = shape;
                        HitMinSetHitSecondTri(&hit, second);
                    }
                }
            }
        }
        else
        {
            TN_BVH2_COUNT_TRIAL(2);
            const float4 invRay = Bvh2_invRay(lfrom, lto);
            const u32 next = Bvh2_visit(p, lfrom, lto, invRay, hit.m_fraction, top, stack, &sp);
            TN_BVH2_COUNT_STACK(sp);
            if (next != TN_INVALID_IDX)
            {
                node = next;
                continue;
            }
        }
        node = stack[--sp];
        if (!top && (node & TOP_FLAG))
        {
            shape = 0;
            lfrom = from;
            lto = to;
            base = topBase;
        }
    }
    return hit;
}

#endif
