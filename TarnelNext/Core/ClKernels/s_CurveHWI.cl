#line 2 "s_CurveHWI.cl"
// Four-wide traversal of the curve BVHs. Blocks are arrays of 128-byte
// single-precision box nodes (node i at 128 i bytes, 64-byte slot 2 i),
// each starting on a 256-byte boundary; a child word is a node index, a
// leaf word (LEAF_FLAG | shape index at the top level, | curve index in a
// shape's block) or TN_INVALID_IDX for an empty slot. Each node is tested
// with one call of the node-intersection operation, which culls, grows and
// sorts the four children; curve segments are tested as in s_Curve. Entering
// a shape continues at its header's m_startNode. Compiled only with
// S_CURVE_HWI_IMPLEMENTATION defined.
#ifndef TNN_S_CURVE_HWI_CL
#define TNN_S_CURVE_HWI_CL

#ifdef S_CURVE_HWI_IMPLEMENTATION
#include "s_HwNodeModel.cl"

#define CURVE_HWI_INDEX_MASK 0x3FFFFFFFu

// Nearest curve hit on the segment from0 -> to0 (world space) that is not
// farther than knownFraction, from the top-level start node.
TN_INLINE CurveHit intersect_curve_hwi(u32 startNode, CURVE_STACK_PTR stack, u32 cBvhRootIdx, float4 from0,
                                       float4 to0, float time, u32 rayFlag, u32 shapeToIgnore,
                                       CURVE_TRANSMISSION_PTR transmissionOut,
                                       const GLOBAL XformNodeHeader* gXformNodeHeaders, const GLOBAL u8* gBvhBase,
                                       float knownFraction, const GLOBAL u8* gCurveBase,
                                       const GLOBAL u8* gCurveStrandBase)
{
    (void)transmissionOut;
    CurveHit hit;
    CurveHitClear(&hit, knownFraction);
    float4 keptN = make_float4(0.f, 0.f, 0.f, 0.f), keptT = keptN;
    const HwiLevel topLevel = Hwi_level(gBvhBase + (size_t)cBvhRootIdx * CACHE_ALIGNMENT);
    HwiLevel level = topLevel;
    const GLOBAL Curve* gCurve = 0;
    int sp = 0;
    stack[sp++] = TN_INVALID_IDX;
    u32 node = startNode | TOP_FLAG;
    float4 from, dir, invdir;
    Curve_setRay(from0, to0, &from, &dir, &invdir);
    u32 shape = 0;
    while (node != TN_INVALID_IDX)
    {
        const u32 isTop = node & TOP_FLAG;
        const u32 index = node & CURVE_HWI_INDEX_MASK;
        if (node & LEAF_FLAG)
        {
            if (isTop)
            {
                const GLOBAL XformNodeHeader* h = gXformNodeHeaders + index;
                if (Curve_enterShape(h, index, shapeToIgnore, rayFlag, from0, to0, time, &from, &dir, &invdir))
                {
                    shape = index;
                    level = Hwi_level(gBvhBase + (size_t)h->u.m_curveData.m_bvhByteOffset * CACHE_ALIGNMENT);
                    gCurve = (const GLOBAL Curve*)(gCurveBase + (size_t)h->u.m_curveData.m_curveByteOffset *
                                                                    CACHE_ALIGNMENT);
                    node = h->u.m_curveData.m_startNode & ~TOP_FLAG;
                    continue;
                }
            }
            else
                Curve_testSegment(gCurve + index, from, dir, shape, gXformNodeHeaders + shape, gCurveStrandBase, &hit,
                                  &keptN, &keptT);
        }
        else
        {
            const u64 pointer = (u64)(index * 2u + level.m_slotBias) * 8u + HWI_NODE_FP32;
            const uint4 r =
                intersectBvhNode64(pointer, hit.m_fraction, Hwi_vec(from), Hwi_vec(dir),
                                   Hwi_vec(invdir), level.m_desc);
            if (r.x != TN_INVALID_IDX || r.y != TN_INVALID_IDX || r.z != TN_INVALID_IDX || r.w != TN_INVALID_IDX)
            {
                const u32 found[4] = {r.w, r.z, r.y, r.x};
                for (int k = 0; k < 4; ++k)
                    if (found[k] != TN_INVALID_IDX && sp < FAT_NODE_STACK_SIZE) stack[sp++] = found[k] | isTop;
            }
        }
        node = stack[--sp];
        if (!isTop && (node & TOP_FLAG))
        {
            shape = 0;
            Curve_setRay(from0, to0, &from, &dir, &invdir);
            level = topLevel;
            gCurve = 0;
        }
    }
    Curve_finishHit(&hit, keptN, keptT);
    return hit;
}
#endif

#endif
