#line 2 "RayCastOoc1Kernels.cl"
// RayCastOoc1Kernels: the traversal pass of the out-of-core geometry cast.
// The top-level tree and the mesh lights' geometry are resident; every other
// mesh's tree and geometry live in the geometry cache only while the host
// has paged them in. A pass skips meshes handled in an earlier pass
// (gProcessed), enters meshes whose tree is in the cache, and flags the first
// missing mesh it meets (gRequests) for the host to bring in before the next
// pass. Hits persist across passes in gHits, indexed by launch slot.
#define LOCAL_STACK_SIZE 24

#if defined(RENDER_MODE_FIRST_HIT_BVH_COUNT)
#define TN_OOC_COUNTER_ARG , GLOBAL u16* counter
#define TN_OOC_COUNTER_PASS , counter
#else
#define TN_OOC_COUNTER_ARG
#define TN_OOC_COUNTER_PASS
#endif

TN_INLINE Hit intersect_(LOCAL u32* stack, u32 rootWord, float4 from, float4 to, float time, u32 rayFlag, Hit hit,
                         float4* transmission, const GLOBAL XformNodeHeader* headers, const GLOBAL u8* gBvhLower,
                         const GLOBAL u8* bvhBase, const GLOBAL u8* vtxBase, GLOBAL u8* gRequests,
                         const GLOBAL u8* gProcessed TN_OOC_COUNTER_ARG)
{
    if (rootWord == TN_INVALID_IDX) return hit;
    const GLOBAL u8* topBase = bvhBase + (size_t)(rootWord & OFFSET_MASK) * CACHE_ALIGNMENT;
    const GLOBAL u8* base = topBase;
    int sp = 0;
    stack[sp] = TN_INVALID_IDX;
    sp += WG_SIZE;
    u32 node = TOP_FLAG | (rootWord & LEAF_FLAG);
    float4 lfrom = from, lto = to;
    float4 invRay = tnFastDiv44(make_float4(1.f, 1.f, 1.f, 1.f), lto - lfrom);
    u32 shape = 0;
    bool requested = false;
    while (node != TN_INVALID_IDX)
    {
#if defined(RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT)
        ++*counter;
#endif
        const u32 top = node & TOP_FLAG;
        const GLOBAL u8* p = base + (size_t)(node & OFFSET_MASK) * CACHE_ALIGNMENT;
        if (node & LEAF_FLAG)
        {
            const GLOBAL LeafNode* leaf = (const GLOBAL LeafNode*)p;
            if (top)
            {
                const u32 uid = leaf->m_leafData & ~LEAF_FLAG;
                const GLOBAL XformNodeHeader* h = headers + uid;
                if (!Bvh4_skipShape(h, rayFlag) && (h->m_flags & rayFlag) != 0u)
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
                    else if (gProcessed[uid] == 0)
                    {
                        const u32 parent = h->u.m_shapeData.m_parent;
                        const u32 offset = parent != TN_INVALID_IDX ? headers[parent].u.m_shapeData.m_bvhOffset
                                                                    : h->u.m_shapeData.m_bvhOffset;
                        if (offset != TN_INVALID_IDX)
                        {
                            lfrom = from;
                            lto = to;
                            Scene_invTransform2T(h, &lfrom, &lto, time);
                            invRay = tnFastDiv44(make_float4(1.f, 1.f, 1.f, 1.f), lto - lfrom);
                            shape = uid;
                            base = gBvhLower + (size_t)offset * CACHE_ALIGNMENT;
                            node = 0;
                            continue;
                        }
                        if (!requested)
                        {
                            gRequests[parent != TN_INVALID_IDX ? parent : uid] = 1;
                            requested = true;
                        }
                    }
                }
            }
            else
            {
                u32 face = leaf->m_leafData & ~LEAF_FLAG;
                const u32 second = face & SECOND_TRI;
                face &= ~SECOND_TRI;
                const GLOBAL XformNodeHeader* h = headers + shape;
                const GLOBAL u8* vtx = (h->m_lighttype == LIGHT_MESH ? vtxBase : gBvhLower) +
                                       (size_t)h->u.m_shapeData.m_vtxOffsets[0] * CACHE_ALIGNMENT;
                float4 v0 = Scene_loadPosition(vtx, (int)leaf->idx0);
                float4 v1 = Scene_loadPosition(vtx, (int)leaf->idx1);
                float4 v2 = Scene_loadPosition(vtx, (int)leaf->idx2);
                if (second)
                {
                    // The quad's triangle (c2, c3, c0) as corners 0, 2, 3.
                    const float4 c = v2;
                    v2 = v1;
                    v1 = v0;
                    v0 = c;
                }
#if defined(RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT)
                ++*counter;
#endif
                float4 bCrd = make_float4(0.f, 0.f, 0.f, 0.f);
                const float f = CollideUtils_castRay_Plucker(v0, v1, v2, lfrom, lto, &bCrd);
                if (f > 0.f && f < hit.m_fraction)
                {
                    if (Bvh4_transmits(h, rayFlag))
                    {
                        float4 t = getTransmission(h);
                        *transmission = *transmission * t;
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
            const int n = Bvh4_testNode(p, lfrom, lto, invRay, hit.m_fraction, child);
            if (n > 0)
            {
                for (int k = n - 1; k >= 1; --k)
                {
                    if (sp < LOCAL_STACK_SIZE * WG_SIZE)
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
            invRay = tnFastDiv44(make_float4(1.f, 1.f, 1.f, 1.f), lto - lfrom);
            base = topBase;
        }
    }
    return hit;
}

KERNEL_BEGIN ATTR_REQ_WG_S(WG_SIZE) void RayCastKernel(const GLOBAL char* gBvhLow, const GLOBAL char* gBvh,
                                                       const GLOBAL char* gFaceBuffer, const GLOBAL char* gVtxBuffer,
                                                       GLOBAL u8* gRequests, const GLOBAL u8* gProcessed,
                                                       const GLOBAL XformNodeHeader* gXformNodeHeaders,
                                                       const GLOBAL int* gRayIdx, const GLOBAL float* gRays,
                                                       const GLOBAL u32* gRayCount, const GLOBAL u32* gRayFlags,
                                                       GLOBAL char* gInputs, GLOBAL Hit* gHits,
                                                       GLOBAL float4* gTransmissionOut, const u32 cBvhRootIdx)
{
    LOCAL u32 stacks[LOCAL_STACK_SIZE * WG_SIZE];
    (void)gFaceBuffer;
    (void)gInputs;
    const u32 slot = (u32)GET_GLOBAL_IDX;
    if (slot >= gRayCount[0]) return;
    const u32 idx = (u32)gRayIdx[slot];
    if (idx == TN_INVALID_IDX) return;
    const GLOBAL float* ray = gRays + 8 * (size_t)idx;
    const float4 from = make_float4(ray[0], ray[1], ray[2], ray[3]);
    const float4 to = make_float4(ray[0], ray[1], ray[2], 0.f) + make_float4(ray[4], ray[5], ray[6], 0.f) * ray[7];
#if defined(RENDER_MODE_FIRST_HIT_BVH_COUNT)
    GLOBAL u16* counter = SHADINGDATA_BVHCOUNT((GLOBAL u32*)gInputs, idx);
#endif
    Hit hit;
#if defined(TN_CLEAR_HITS)
    HitClear(&hit);
    hit.m_bx = hit.m_by = hit.m_nx = hit.m_ny = 0.f;
#if defined(RENDER_MODE_FIRST_HIT_BVH_COUNT)
    *counter = 0;
#endif
#else
    hit = gHits[slot];
#endif
    const u32 rayFlag = gRayFlags[idx];
    if (rayFlag & XF_TRAVERSAL_DONE) return;
    float4 transmission = make_float4(1.f, 1.f, 1.f, 1.f);
    const float4 fromW = make_float4(from.x, from.y, from.z, 0.f);
    hit = intersect_(stacks + GET_LOCAL_IDX, cBvhRootIdx, fromW, to, from.w, rayFlag, hit, &transmission,
                     gXformNodeHeaders, (const GLOBAL u8*)gBvhLow, (const GLOBAL u8*)gBvh,
                     (const GLOBAL u8*)gVtxBuffer, gRequests, gProcessed TN_OOC_COUNTER_PASS);
    gTransmissionOut[idx] = gTransmissionOut[idx] * transmission;
    gHits[slot] = hit;
}
KERNEL_END
