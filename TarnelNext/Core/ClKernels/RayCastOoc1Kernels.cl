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

// The tree of a mesh not handled in an earlier pass, when the cache holds
// it (an instance's is its parent's); 0 otherwise. The first mesh met whose
// tree is missing is flagged for the host to bring in.
TN_INLINE const GLOBAL u8* Ooc1_shapeTree(u32 uid, const GLOBAL XformNodeHeader* h,
                                          const GLOBAL XformNodeHeader* headers, const GLOBAL u8* gBvhLower,
                                          GLOBAL u8* gRequests, const GLOBAL u8* gProcessed, bool* requested)
{
    if (gProcessed[uid] != 0) return 0;
    const u32 parent = h->u.m_shapeData.m_parent;
    const u32 offset =
        parent != TN_INVALID_IDX ? headers[parent].u.m_shapeData.m_bvhOffset : h->u.m_shapeData.m_bvhOffset;
    if (offset != TN_INVALID_IDX) return gBvhLower + (size_t)offset * CACHE_ALIGNMENT;
    if (!*requested)
    {
        gRequests[parent != TN_INVALID_IDX ? parent : uid] = 1;
        *requested = true;
    }
    return 0;
}

TN_INLINE Hit intersect_(LOCAL u32* stack, u32 rootWord, float4 from, float4 to, float time, u32 rayFlag, Hit hit,
                         float4* transmission, const GLOBAL XformNodeHeader* headers, const GLOBAL u8* gBvhLower,
                         const GLOBAL u8* bvhBase, const GLOBAL u8* vtxBase, GLOBAL u8* gRequests,
                         const GLOBAL u8* gProcessed TN_OOC_COUNTER_ARG)
{
    if (rootWord == TN_INVALID_IDX) return hit;
#define TNW_FULL_HIT
#define TNW_HIT_GIVEN
#define TNW_DECL bool requested = false;
#define TNW_ACCEPT(uid, h) (!Bvh4_skipShape(h, rayFlag) && ((h)->m_flags & rayFlag) != 0u)
#define TNW_SHAPE_TREE(uid, h, tree)                                                                           \
    (((tree) = Ooc1_shapeTree(uid, h, headers, gBvhLower, gRequests, gProcessed, &requested)) != 0)
// Mesh lights stay resident; other meshes' positions lie in the cache.
#define TNW_VTX_BASE(h) ((h)->m_lighttype == LIGHT_MESH ? vtxBase : gBvhLower)
#define TNW_INV(a, b) tnFastDiv44(make_float4(1.f, 1.f, 1.f, 1.f), (b) - (a))
#define TNW_STEP WG_SIZE
#define TNW_STACK_LIMIT (LOCAL_STACK_SIZE * WG_SIZE)
#define TNW_TEST_NODE Bvh4_testNodeNear
#if defined(RENDER_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT)
#define TNW_COUNT_LOOP ++*counter
#endif
#if defined(RENDER_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT)
#define TNW_COUNT_TRIAL(n) *counter += (u16)(n)
#endif
#include "s_BvhWalk.cl"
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
