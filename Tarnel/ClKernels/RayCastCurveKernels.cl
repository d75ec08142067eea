// Curve ray casting: adds hits on the scene's curve shapes to the hits the
// mesh traversal left. The curve data buffer holds one float4 header per
// shape (curve offset xyz, shape index), the 40-byte half segments (control
// points p0..p3 as half4, then u, v, r0, r1), then the bottom trees of the
// curves and the top tree over them, as 48-byte BVH nodes whose child and
// next indices count from their own tree's first node.
//
// The ray, hit and shape records, the ray buffer access, the shape-space
// transform and the slab test come from RayCastIntersect.h, the segment test
// from CurveIntersect.h.
//
// Built with: IS_SHADOW_RAY (shadow visibility), TN_HITNORMAL (hit normals
// follow the curve data among the arguments), TN_INDEXED (an index map
// follows them and names each work item's ray).

#define CURVE_END_MARK 0xFFFFFFFFu
#define CURVE_MAX_VISITS 100000
#define CURVE_HIT_IDX -2
// m_uv1.x of a curve hit, telling the shading stages what they look at.
#define CURVE_UV1_MARK 111.0f

typedef struct
{
    float4 m_max;
    float4 m_min;
    uint m_next;
    uint m_child0; // 0: a leaf
    uint m_child1; // a leaf's key
    uint m_reserved;
} CurveNode;

__kernel void RayCastCurveKernel(__global const char* gScene0, __global const char* gScene1,
                                 __global const char* gScene2, __global const char* gScene3,
                                 __global const char* gScene4, __global const char* gScene5,
                                 __global const char* gScene6, __global const char* gScene7,
                                 __global const char* gScene8, __global const Ray* gRays, __global Hit* gHits,
                                 __global const int* gNRays, __global const int* gRayFlags,
                                 __global const char* gSpheres,
#ifdef TN_HITNORMAL
                                 __global HitNormal* gHitNormals,
#endif
#ifdef TN_INDEXED
                                 __global const int* gIdxMap,
#endif
                                 uint nCurves, uint nSegs, uint cbRoot, uint cRenderLayerMask)
{
    const int g = get_global_id(0);
    if (g >= gNRays[0]) return;
#ifdef TN_INDEXED
    const int ray = gIdxMap[g];
    if (ray < 0) return;
#else
    const int ray = g;
#endif
    const Ray r = RayCast_loadRay(gRays, (uint)ray);
    if (r.m_from.w == 0.0f) return;
    const float4 wFrom = r.m_from;
    const float4 wTo = r.m_to;
    float bestFraction = gHits[ray].m_fraction;

#ifdef IS_SHADOW_RAY
    const uint mask = RC_SHADOW_RAY_MASK;
#else
    // Without per-ray masks every visibility bit counts.
    const uint mask = gRayFlags ? (uint)gRayFlags[ray] : RC_DEFAULT_RAY_MASK;
#endif

    __global const ShapeData* shapes = (__global const ShapeData*)gScene5;
    __global const float4* headers = (__global const float4*)gSpheres;
    __global const half* segments = (__global const half*)(gSpheres + 16ul * nCurves);
    const ulong treeBase = (16ul * nCurves + 40ul * nSegs + 15ul) & ~15ul;
    __global const CurveNode* nodes = (__global const CurveNode*)(gSpheres + treeBase);

    // The current segment: world-space in the top tree, the curve's space in
    // a bottom tree (fractions are the same in both). Curves are cast in
    // their current pose: the ray's time is not read.
    float4 from = wFrom;
    float4 to = wTo;
    float4 invDir = RayCast_inverseDir(from, to);

    int bestShape = -1;
    float3 bestNormal = (float3)(0.0f);
    float bestW = 0.0f;
    float2 bestUv = (float2)(0.0f);

    // A stackless walk: every subtree is a contiguous pre-order run whose
    // nodes know the node after it, so a missed box or a finished leaf moves
    // on to that node, and leaving a bottom tree returns to the node after
    // the top leaf that entered it.
    uint node = cbRoot;
    uint offset = cbRoot;
    uint topNext = CURVE_END_MARK;
    int curve = -1;
    float4 curveOffset = (float4)(0.0f);
    for (int visits = 0; node != CURVE_END_MARK && visits < CURVE_MAX_VISITS; ++visits)
    {
        __global const CurveNode* nd = nodes + node;
        const bool inBottom = node < cbRoot;
        const uint next = nd->m_next == CURVE_END_MARK ? CURVE_END_MARK : nd->m_next + offset;
        if (RayCast_slab(nd->m_min, nd->m_max, from, invDir) < bestFraction)
        {
            if (nd->m_child0 != 0)
            {
                node = nd->m_child0 + offset;
                continue;
            }
            const uint key = nd->m_child1;
            if (!inBottom)
            {
                __global const ShapeData* shape = shapes + key;
                if (key < nCurves && shape->m_rootIdx < cbRoot &&
                    RayCast_isVisible(shape->m_flags, mask, shape->m_renderLayerMask, cRenderLayerMask))
                {
                    from = RayCast_pointToShape(shape, wFrom, 0.0f);
                    to = RayCast_pointToShape(shape, wTo, 0.0f);
                    invDir = RayCast_inverseDir(from, to);
                    curve = (int)key;
                    curveOffset = headers[key];
                    topNext = next;
                    offset = shape->m_rootIdx;
                    node = offset;
                    continue;
                }
            }
            else if (key < nSegs)
            {
                const float4 dir = RayCast_sub(to, from);
                const float len = sqrt(RayCast_dot3(dir, dir));
                __global const half* seg = segments + 20ul * key;
                const float4 shift = (float4)(curveOffset.xyz, 0.0f);
                const float4 extra = vload_half4(4, seg); // u, v, r0, r1
                float best = bestFraction * len;
                float4 n;
                float w;
                if (len > 0.0f && Curve_intersect(vload_half4(0, seg) + shift, vload_half4(1, seg) + shift,
                                                  vload_half4(2, seg) + shift, vload_half4(3, seg) + shift, extra.z,
                                                  extra.w, from, dir / len, &best, &n, &w))
                {
                    bestFraction = best / len;
                    bestShape = curve;
                    bestNormal = n.xyz;
                    bestW = w;
                    bestUv = extra.xy;
                }
            }
        }
        if (inBottom && next == CURVE_END_MARK)
        {
            // Back from the curve's tree to the top tree, in world space.
            node = topNext;
            offset = cbRoot;
            from = wFrom;
            to = wTo;
            invDir = RayCast_inverseDir(from, to);
        }
        else
            node = next;
    }

    if (bestShape < 0) return;
    Hit hit;
    hit.m_fraction = bestFraction;
    hit.m_idx = CURVE_HIT_IDX;
    hit.m_subShapeIdx = bestShape;
    gHits[ray] = hit;
#ifdef TN_HITNORMAL
    __global const ShapeData* shape = shapes + bestShape;
    const float3 n =
        normalize(RayCast_rotate(shape->m_quaternion, (float4)(bestNormal / shape->m_scale.xyz, 0.0f)).xyz);
    HitNormal out;
    out.m_ng = (float4)(n, 0.0f);
    out.m_ns = out.m_ng;
    out.m_uv = (float4)(bestUv, bestW, 0.0f);
    out.m_uv1 = (float4)(CURVE_UV1_MARK, 0.0f, 0.0f, 0.0f);
    out.m_flags = 0;
    out.m_materialIdx = shape->m_materialIdx;
    for (int i = 0; i < 4; ++i) out.m_vtxValues[i] = 0;
    gHitNormals[ray] = out;
#endif
}
