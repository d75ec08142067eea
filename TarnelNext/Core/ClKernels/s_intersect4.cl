#line 2 "s_intersect4.cl"
// Traversal of the two-level four-wide BVH: a top-level tree over the scene's
// nodes whose leaves enter each shape's own tree with the segment moved into
// the shape's frame. Children are visited near to far; one explicit stack of
// FAT_NODE_STACK_SIZE entries, TN_INVALID_IDX at its bottom. References in
// the top-level tree carry TOP_FLAG, so that popping one from a shape's tree
// brings the segment back to world space.
//
// intersect returns a full Hit (barycentrics, geometric normal) and uses a
// contiguous stack; intersect1 returns a HitMin, reads its ray from the
// eight-float ray record and uses the work-group's interleaved stack (entry
// k of a work item lies k * WG_SIZE words after its first entry).
#ifndef TNN_S_INTERSECT4_CL
#define TNN_S_INTERSECT4_CL

#define FAT_NODE_STACK_SIZE 24
#define WG_SIZE 64

#ifndef CPU_IMPLEMENTATION
// Four-wide box node (128 bytes): four child words, the box of each child
// (minimum x, y, z, maximum x, y, z), four zero words. Empty slots hold
// TN_INVALID_IDX.
typedef struct BoxNodeF32
{
    u32 m_child0, m_child1, m_child2, m_child3;
    float m_box0_min_x, m_box0_min_y, m_box0_min_z, m_box0_max_x, m_box0_max_y, m_box0_max_z;
    float m_box1_min_x, m_box1_min_y, m_box1_min_z, m_box1_max_x, m_box1_max_y, m_box1_max_z;
    float m_box2_min_x, m_box2_min_y, m_box2_min_z, m_box2_max_x, m_box2_max_y, m_box2_max_z;
    float m_box3_min_x, m_box3_min_y, m_box3_min_z, m_box3_max_x, m_box3_max_y, m_box3_max_z;
    u32 padding0, padding1, padding2, padding3;
} BoxNodeF32;
#define TN_STACK4_PTR LOCAL u32*
#define TN_TRANSMISSION4_PTR GLOBAL float4*
#else
#define TN_STACK4_PTR u32*
#define TN_TRANSMISSION4_PTR float4*
#endif

#if defined(RENDER_MODE_FIRST_HIT_BVH_COUNT)
#define TN_BVH4_COUNTER_ARG , GLOBAL u16* counter
#else
#define TN_BVH4_COUNTER_ARG
#endif

// One compare-exchange of the child sort: b moves before a when b is entered
// and nearer, or when a is not entered.
TN_INLINE void Bvh4_sortPair(u32* child, float* entry, int* valid, int a, int b)
{
    if ((valid[b] && entry[b] < entry[a]) || !valid[a])
    {
        const u32 c = child[a];
        child[a] = child[b];
        child[b] = c;
        const float n = entry[a];
        entry[a] = entry[b];
        entry[b] = n;
        const int v = valid[a];
        valid[a] = valid[b];
        valid[b] = v;
    }
}

// The compare-exchange network over the four children: entered ones first,
// nearest first.
TN_INLINE void Bvh4_sortChildren(u32* child, float* entry, int* valid)
{
    Bvh4_sortPair(child, entry, valid, 0, 2);
    Bvh4_sortPair(child, entry, valid, 1, 3);
    Bvh4_sortPair(child, entry, valid, 0, 1);
    Bvh4_sortPair(child, entry, valid, 2, 3);
    Bvh4_sortPair(child, entry, valid, 1, 2);
}

// Tests the four boxes of a node against the segment up to maxt and sorts
// the children: entered ones first, nearest first, their entry fractions in
// entry[]. A child counts only when its box is entered and its word is not
// TN_INVALID_IDX (an empty slot's inverted box is entered by every segment).
// Returns the number entered.
TN_INLINE int Bvh4_testNodeNear(const GLOBAL u8* node, float4 from, float4 to, float4 invRay, float maxt, u32* child,
                                float* entry)
{
    const GLOBAL u32* words = (const GLOBAL u32*)node;
    const GLOBAL float* boxes = (const GLOBAL float*)node + 4;
    int valid[4];
    int count = 0;
    for (int k = 0; k < 4; ++k)
    {
        child[k] = words[k];
        Aabb box;
        box.m_min = make_float4(boxes[6 * k + 0], boxes[6 * k + 1], boxes[6 * k + 2], 0.f);
        box.m_max = make_float4(boxes[6 * k + 3], boxes[6 * k + 4], boxes[6 * k + 5], 0.f);
        const float2 r = AabbIntersect2(&box, &from, &to, &invRay, maxt);
        entry[k] = r.x;
        valid[k] = child[k] != TN_INVALID_IDX && r.x <= r.y;
        count += valid[k];
    }
    Bvh4_sortChildren(child, entry, valid);
    return count;
}

TN_INLINE int Bvh4_testNode(const GLOBAL u8* node, float4 from, float4 to, float4 invRay, float maxt, u32* child)
{
    float entry[4];
    return Bvh4_testNodeNear(node, from, to, invRay, maxt, child, entry);
}

// The host build may test nodes with a vector form of Bvh4_testNodeNear
// that gives the same children in the same order. It may also start loading
// the entered children's records while the nearest one is visited, and keep
// the entry fraction of every stacked node (TN_BVH4_STACK_NEAR_*) so that a
// popped box node whose box begins beyond the nearest hit found since is
// dropped unvisited: the boxes it holds lie inside its own, so none of them
// would be entered.
#ifndef TN_BVH4_TEST_NODE
#define TN_BVH4_TEST_NODE Bvh4_testNodeNear
#endif
#ifndef TN_BVH4_PREFETCH
#define TN_BVH4_PREFETCH(base, word)
#define TN_BVH4_STACK_NEAR_DECL
#define TN_BVH4_STACK_NEAR_PUSH(sp, near)
#define TN_BVH4_STALE(node, sp, maxt) false
#endif

TN_INLINE float4 Bvh4_invRay(float4 from, float4 to)
{
    const float4 d = to - from;
    return make_float4(1.f / d.x, 1.f / d.y, 1.f / d.z, 0.f);
}

// Shadow rays that allow approximate transmission pass perfect transmitters
// without descending.
TN_INLINE bool Bvh4_skipShape(const GLOBAL XformNodeHeader* h, u32 rayFlag)
{
    return isPerfectTransmission(h) && (rayFlag & XF_VISIBLE_APPROX_TRANSMISSION) && (rayFlag & XF_VISIBLE_SHADOW);
}

// A light leaf: the fraction of a sphere or disk light, -1 for other lights.
TN_INLINE float Bvh4_castLight(const GLOBAL XformNodeHeader* h, float4 from, float4 to, float time)
{
    if (h->m_subtype == LIGHT_SPHERE)
        return castRaySphere(h->m_translation, h->u.m_lightData.m_radius * h->m_scale.x, from, to);
    if (h->m_subtype == LIGHT_DISK)
    {
        float4 lf = from, lt = to;
        Scene_invTransform2T(h, &lf, &lt, time);
        return castRayDisk(h->u.m_lightData.m_radius, lf, lt);
    }
    return -1.f;
}

// Whether a hit at f on a shape is passed through, its transmission
// multiplied in, instead of recorded.
TN_INLINE bool Bvh4_transmits(const GLOBAL XformNodeHeader* h, u32 rayFlag)
{
    if (!hasTransmission(h)) return false;
    const bool shadow = (rayFlag & XF_VISIBLE_SHADOW) != 0u;
    const bool allowApprox = shadow || (h->m_flags & XF_ALLOW_IMPLICIT_APPROX) != 0u;
    const bool approx = (rayFlag & XF_VISIBLE_APPROX_TRANSMISSION) != 0u && allowApprox;
    const bool exact = shadow && (h->m_flags & XF_HAS_EXACT_TRANSMISSION) != 0u;
    return approx || exact;
}

TN_INLINE const GLOBAL u8* Bvh4_vtxData(const GLOBAL XformNodeHeader* h, const GLOBAL u8* vtxBase)
{
    return vtxBase + (size_t)h->u.m_shapeData.m_vtxOffsets[0] * CACHE_ALIGNMENT;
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
    TN_BVH4_STACK_NEAR_DECL
    stack[sp++] = TN_INVALID_IDX;
    u32 node = TOP_FLAG | (rootWord & LEAF_FLAG);
    float4 lfrom = from, lto = to;
    float4 invRay = Bvh4_invRay(lfrom, lto);
    u32 shape = 0;
    while (node != TN_INVALID_IDX)
    {
        const u32 top = node & TOP_FLAG;
        const GLOBAL u8* p = base + (size_t)(node & OFFSET_MASK) * CACHE_ALIGNMENT;
        if (node & LEAF_FLAG)
        {
            const GLOBAL LeafNode* leaf = (const GLOBAL LeafNode*)p;
            if (top)
            {
                const u32 uid = leaf->m_leafData & ~LEAF_FLAG;
                const GLOBAL XformNodeHeader* h = headers + uid;
                if (uid != shapeToIgnore && !Bvh4_skipShape(h, rayFlag) && (h->m_flags & rayFlag) != 0u)
                {
                    if (h->m_type == NODE_LIGHT)
                    {
                        const float f = Bvh4_castLight(h, from, to, time);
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
                        invRay = Bvh4_invRay(lfrom, lto);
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
                const GLOBAL u8* vtx = Bvh4_vtxData(h, vtxBase);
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
                    if (Bvh4_transmits(h, rayFlag))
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
            u32 child[4];
            float entry[4];
            const int n = TN_BVH4_TEST_NODE(p, lfrom, lto, invRay, hit.m_fraction, child, entry);
            if (n > 0)
            {
                for (int k = n - 1; k >= 1; --k)
                {
                    TN_BVH4_PREFETCH(base, child[k]);
                    if (sp < FAT_NODE_STACK_SIZE)
                    {
                        TN_BVH4_STACK_NEAR_PUSH(sp, entry[k]);
                        stack[sp++] = child[k] | top;
                    }
                }
                node = child[0] | top;
                continue;
            }
        }
        do
        {
            node = stack[--sp];
            if (!top && (node & TOP_FLAG))
            {
                shape = 0;
                lfrom = from;
                lto = to;
                invRay = Bvh4_invRay(lfrom, lto);
                base = topBase;
            }
        } while (TN_BVH4_STALE(node, sp, hit.m_fraction));
    }
    return hit;
}

TN_INLINE HitMin intersect1(TN_STACK4_PTR stack, u32 rootWord, const GLOBAL float* rayRecord, float time, u32 rayFlag,
                            u32 shapeToIgnore, TN_TRANSMISSION4_PTR transmission,
                            const GLOBAL XformNodeHeader* headers, const GLOBAL u8* bvhBase, const GLOBAL u8* faceBase,
                            const GLOBAL u8* vtxBase TN_BVH4_COUNTER_ARG)
{
    (void)faceBase;
    HitMin hit;
    HitMinClear(&hit);
    if (rootWord == TN_INVALID_IDX) return hit;
    const float4 from = make_float4(rayRecord[0], rayRecord[1], rayRecord[2], 0.f);
    const float4 dir = make_float4(rayRecord[4], rayRecord[5], rayRecord[6], 0.f);
    const float4 to = from + dir * rayRecord[7];
    const GLOBAL u8* topBase = bvhBase + (size_t)(rootWord & OFFSET_MASK) * CACHE_ALIGNMENT;
    const GLOBAL u8* base = topBase;
    int sp = 0;
    stack[sp] = TN_INVALID_IDX;
    sp += WG_SIZE;
#if defined(RENDER_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE)
    if (*counter < 64) *counter = 64;
#endif
    u32 node = TOP_FLAG | (rootWord & LEAF_FLAG);
    float4 lfrom = from, lto = to;
    u32 shape = 0;
    while (node != TN_INVALID_IDX)
    {
        const u32 top = node & TOP_FLAG;
        const GLOBAL u8* p = base + (size_t)(node & OFFSET_MASK) * CACHE_ALIGNMENT;
        if (node & LEAF_FLAG)
        {
            const GLOBAL LeafNode* leaf = (const GLOBAL LeafNode*)p;
            if (top)
            {
                const u32 uid = leaf->m_leafData & ~LEAF_FLAG;
                const GLOBAL XformNodeHeader* h = headers + uid;
                if (uid != shapeToIgnore && !Bvh4_skipShape(h, rayFlag) && (h->m_flags & rayFlag) != 0u)
                {
                    if (h->m_type == NODE_LIGHT)
                    {
#if defined(RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT)
                        ++*counter;
#endif
                        const float f = Bvh4_castLight(h, from, to, time);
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
                const GLOBAL u8* vtx = Bvh4_vtxData(h, vtxBase);
                const float4 v0 = Scene_loadPosition(vtx, (int)leaf->idx0);
                const float4 v1 = Scene_loadPosition(vtx, (int)leaf->idx1);
                const float4 v2 = Scene_loadPosition(vtx, (int)leaf->idx2);
#if defined(RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT)
                ++*counter;
#endif
                const float f = CollideUtils_castRay_Plucker1(v0, v1, v2, lfrom, lto);
                if (f > 0.f && f < hit.m_fraction)
                {
                    if (Bvh4_transmits(h, rayFlag))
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
            const float4 invRay = tnFastDiv44(make_float4(1.f, 1.f, 1.f, 1.f), lto - lfrom);
            u32 child[4];
            float entry[4];
            const int n = TN_BVH4_TEST_NODE(p, lfrom, lto, invRay, hit.m_fraction, child, entry);
            if (n > 0)
            {
                for (int k = n - 1; k >= 1; --k)
                {
                    if (sp < FAT_NODE_STACK_SIZE * WG_SIZE)
                    {
                        stack[sp] = child[k] | top;
                        sp += WG_SIZE;
                    }
                }
                node = child[0] | top;
                continue;
            }
        }
        sp -= WG_SIZE;
        node = stack[sp];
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
