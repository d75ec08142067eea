#line 2 "s_Curve.cl"
// Two-level traversal of the binary curve BVHs. The top-level block (at
// cBvhRootIdx in the BVH region) has one leaf per curve shape whose data is
// the shape's node index; each shape's block has one leaf per Curve record.
// A block that is a single leaf is that 16-byte record alone, LEAF_FLAG set
// in its first word. A segment is tested with its bounding cylinder, then
// as eight truncated cones between the curve points at 0, 1/8, ..., 1; the
// nearest accepted cone wins, a later one on equal t. The host build takes
// the caller's stack array; the device build a work item's slice of local
// memory. Entering a shape blends its two motion steps in the host build,
// and on the device when ENABLE_MOTION_BLUR is defined.
#ifndef TNN_S_CURVE_CL
#define TNN_S_CURVE_CL

#ifndef BEZIER_SUBDIVISION
#define BEZIER_SUBDIVISION 8
#endif
#define BOUNDING_CYLINDER 1
#define JUST_ONE_CONE_MODE 0
#ifndef FAT_NODE_STACK_SIZE
#define FAT_NODE_STACK_SIZE 24
#endif

#ifdef CPU_IMPLEMENTATION
// fmin and fmax without the library call: a NaN operand gives the other one.
TN_INLINE float Curve_fmin(float a, float b) { return (a < b || b != b) ? a : b; }
TN_INLINE float Curve_fmax(float a, float b) { return (a > b || b != b) ? a : b; }
#else
#define Curve_fmin fmin
#define Curve_fmax fmax
#endif

// The slab test of the binary traversals: (near, far) of the segment
// through the box, far clipped to maxt and near to 0; entered when near <=
// far.
TN_INLINE float2 Curve_slab(const GLOBAL float* mi, const GLOBAL float* ma, float4 from, float4 invdir, float maxt)
{
    const float fx = (ma[0] - from.x) * invdir.x, nx = (mi[0] - from.x) * invdir.x;
    const float fy = (ma[1] - from.y) * invdir.y, ny = (mi[1] - from.y) * invdir.y;
    const float fz = (ma[2] - from.z) * invdir.z, nz = (mi[2] - from.z) * invdir.z;
    const float farT =
        Curve_fmin(maxt, Curve_fmin(Curve_fmax(fx, nx), Curve_fmin(Curve_fmax(fy, ny), Curve_fmax(fz, nz))));
    const float nearT =
        Curve_fmax(0.f, Curve_fmax(Curve_fmin(fx, nx), Curve_fmax(Curve_fmin(fy, ny), Curve_fmin(fz, nz))));
    return make_float2(nearT, farT);
}

#ifdef S_CURVE_IMPLEMENTATION
// Nearest curve hit on the segment from0 -> to0 (world space) that is not
// farther than knownFraction.
TN_INLINE CurveHit intersect_curve(CURVE_STACK_PTR stack, u32 cBvhRootIdx, float4 from0, float4 to0, float time,
                                   u32 rayFlag, u32 shapeToIgnore, CURVE_TRANSMISSION_PTR transmissionOut,
                                   const GLOBAL XformNodeHeader* gXformNodeHeaders, const GLOBAL u8* gBvhBase,
                                   float knownFraction, const GLOBAL u8* gCurveBase, const GLOBAL u8* gCurveStrandBase)
{
    (void)transmissionOut;
    CurveHit hit;
    CurveHitClear(&hit, knownFraction);
    float4 keptN = make_float4(0.f, 0.f, 0.f, 0.f), keptT = keptN;
    const GLOBAL u8* topBase = gBvhBase + (size_t)cBvhRootIdx * CACHE_ALIGNMENT;
    const GLOBAL u8* gBvh = topBase;
    const GLOBAL Curve* gCurve = 0;
    int sp = 0;
    stack[sp++] = TN_INVALID_IDX;
    u32 node = TOP_FLAG;
    float4 from, dir, invdir;
    Curve_setRay(from0, to0, &from, &dir, &invdir);
    u32 shape = 0;
    while (node != TN_INVALID_IDX)
    {
        const u32 isTop = node & TOP_FLAG;
        const GLOBAL u8* p = gBvh + (size_t)(node & OFFSET_MASK) * CACHE_ALIGNMENT;
        if (node & LEAF_FLAG)
        {
            const GLOBAL LeafNode* leaf = (const GLOBAL LeafNode*)p;
            const u32 data = leaf->m_leafData & ~LEAF_FLAG;
            if (isTop)
            {
                const GLOBAL XformNodeHeader* h = gXformNodeHeaders + data;
                if (Curve_enterShape(h, data, shapeToIgnore, rayFlag, from0, to0, time, &from, &dir, &invdir))
                {
                    shape = data;
                    gBvh = gBvhBase + (size_t)h->u.m_curveData.m_bvhByteOffset * CACHE_ALIGNMENT;
                    gCurve = (const GLOBAL Curve*)(gCurveBase + (size_t)h->u.m_curveData.m_curveByteOffset *
                                                                    CACHE_ALIGNMENT);
                    node = (*(const GLOBAL u32*)gBvh & LEAF_FLAG) ? LEAF_FLAG : 0u;
                    continue;
                }
            }
            else
                Curve_testSegment(gCurve + data, from, dir, shape, gXformNodeHeaders + shape, gCurveStrandBase, &hit,
                                  &keptN, &keptT);
        }
        else
        {
            if (isTop && (*(const GLOBAL u32*)p & LEAF_FLAG))
            {
                node |= LEAF_FLAG;
                continue;
            }
            const GLOBAL FatNode* n = (const GLOBAL FatNode*)p;
            const float2 r0 = Curve_slab(n->m_mi0, n->m_ma0, from, invdir, hit.m_fraction);
            const float2 r1 = Curve_slab(n->m_mi1, n->m_ma1, from, invdir, hit.m_fraction);
            const bool in0 = r0.x <= r0.y, in1 = r1.x <= r1.y;
            u32 c0 = n->m_child0 | isTop, c1 = n->m_child1 | isTop;
            if (in0 && in1)
            {
                if (r0.x > r1.x)
                {
                    const u32 c = c0;
                    c0 = c1;
                    c1 = c;
                }
                node = c0;
                if (sp < FAT_NODE_STACK_SIZE) stack[sp++] = c1;
                continue;
            }
            if (in0 || in1)
            {
                node = in0 ? c0 : c1;
                continue;
            }
        }
        node = stack[--sp];
        if (!isTop && (node & TOP_FLAG))
        {
            shape = 0;
            Curve_setRay(from0, to0, &from, &dir, &invdir);
            gBvh = topBase;
            gCurve = 0;
        }
    }
    Curve_finishHit(&hit, keptN, keptT);
    return hit;
}
#endif

#endif
