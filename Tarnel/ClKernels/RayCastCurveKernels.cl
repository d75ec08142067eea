// Curve ray casting: adds hits on the scene's curve shapes to the hits the
// mesh traversal left. The curve data buffer holds one float4 header per
// shape (curve offset xyz, shape index), the 40-byte half segments (control
// points p0..p3 as half4, then u, v, r0, r1), then the bottom trees of the
// curves and the top tree over them, as 48-byte BVH nodes whose child and
// next indices count from their own tree's first node.
//
// The ray, hit and shape records, the ray buffer access, the shape-space
// transform and the slab test come from RayCastIntersect.h.
//
// Built with: IS_SHADOW_RAY (shadow visibility), TN_HITNORMAL (hit normals
// follow the curve data among the arguments), TN_INDEXED (an index map
// follows them and names each work item's ray).

#define CURVE_END_MARK 0xFFFFFFFFu
#define CURVE_MAX_VISITS 100000
#define CURVE_PIECES 8
#define CURVE_HIT_IDX -2
// m_uv1.x of a curve hit, telling the shading stages what they look at.
#define CURVE_UV1_MARK 111.0f
#define CURVE_SMALL_RADIUS (1.0f / 1024.0f)
#define CURVE_LARGE_RADIUS 1024.0f

typedef struct
{
    float4 m_max;
    float4 m_min;
    uint m_next;
    uint m_child0; // 0: a leaf
    uint m_child1; // a leaf's key
    uint m_reserved;
} CurveNode;

static inline float4 Curve_bezier(float4 p0, float4 p1, float4 p2, float4 p3, float t)
{
    const float4 a = mix(p0, p1, t), b = mix(p1, p2, t), c = mix(p2, p3, t);
    const float4 d = mix(a, b, t), e = mix(b, c, t);
    return mix(d, e, t);
}

// The open cone from pa (radius ra) to pb (radius rb) against the ray
// o + s d (d of unit length). Returns the distance s of the near side, or
// -1; normal receives the unnormalised surface normal.
static float Curve_cone(float3 o, float3 d, float3 pa, float3 pb, float ra, float rb, float3* normal)
{
    const float rmax = fmax(ra, rb);
    if (!(rmax > 0.0f)) return -1.0f;
    float3 ba = pb - pa;
    float3 oa = o - pa;
    // March up to the capsule around the piece: nothing lies closer, and a
    // near origin keeps the quartic terms below small.
    const float len2 = dot(ba, ba);
    const float h = len2 > 0.0f ? clamp(dot(oa, ba) / len2, 0.0f, 1.0f) : 0.0f;
    const float march = fmax(0.0f, length(oa - ba * h) - rmax);
    oa += d * march;
    // Scale very thin or very thick pieces towards unit size.
    float c = 1.0f;
    if (rmax < CURVE_SMALL_RADIUS)
        c = CURVE_SMALL_RADIUS / rmax;
    else if (rmax > CURVE_LARGE_RADIUS)
        c = CURVE_LARGE_RADIUS / rmax;
    oa *= c;
    ba *= c;
    ra *= c;
    rb *= c;

    const float m0 = dot(ba, ba);
    const float m1 = dot(oa, ba);
    const float m3 = dot(d, ba);
    const float m4 = dot(d, oa);
    const float m5 = dot(oa, oa);
    const float rr = ra - rb;
    const float hy = m0 + rr * rr;
    const float k2 = m0 * m0 - m3 * m3 * hy;
    const float k1 = m0 * m0 * m4 - m1 * m3 * hy + m0 * ra * rr * m3;
    const float k0 = m0 * m0 * m5 - m1 * m1 * hy + m0 * ra * (2.0f * rr * m1 - m0 * ra);
    const float disc = k1 * k1 - k2 * k0;
    if (disc < 0.0f) return -1.0f;
    const float t = (-k1 - sqrt(disc)) / k2;
    const float y = m1 + t * m3;
    // Inclusive ends: a ray through the joint of two pieces meets both.
    if (!(y >= 0.0f && y <= m0)) return -1.0f;
    *normal = m0 * (m0 * (oa + t * d) + rr * ba * ra) - ba * hy * y;
    return t / c + march;
}

// Segment seg of the current curve against the ray o + s d in the curve's
// space; a hit nearer than *best (in units of s) updates best, the normal
// and the interpolated w.
static bool Curve_segment(__global const half* seg, float4 offset, float3 o, float3 d, float* best,
                          float3* normal, float* w, float2* uv)
{
    const float4 shift = (float4)(offset.xyz, 0.0f);
    const float4 p0 = vload_half4(0, seg) + shift;
    const float4 p1 = vload_half4(1, seg) + shift;
    const float4 p2 = vload_half4(2, seg) + shift;
    const float4 p3 = vload_half4(3, seg) + shift;
    const float4 extra = vload_half4(4, seg); // u, v, r0, r1
    bool found = false;
    float4 a = p0;
    for (int k = 0; k < CURVE_PIECES; ++k)
    {
        const float4 b = Curve_bezier(p0, p1, p2, p3, (float)(k + 1) / CURVE_PIECES);
        const float ra = extra.z + (extra.w - extra.z) * (float)k / CURVE_PIECES;
        const float rb = extra.z + (extra.w - extra.z) * (float)(k + 1) / CURVE_PIECES;
        float3 n;
        const float s = Curve_cone(o, d, a.xyz, b.xyz, ra, rb, &n);
        if (s > 0.0f && s < *best)
        {
            *best = s;
            *normal = n;
            const float3 x = o + d * s;
            const float3 ab = b.xyz - a.xyz;
            const float l2 = dot(ab, ab);
            const float u = l2 > 0.0f ? dot(x - a.xyz, ab) / l2 : 0.0f;
            *w = a.w + (b.w - a.w) * u;
            *uv = extra.xy;
            found = true;
        }
        a = b;
    }
    return found;
}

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
                const float3 dir = to.xyz - from.xyz;
                const float len = length(dir);
                float best = bestFraction * len;
                float3 n;
                float w;
                float2 uv;
                if (len > 0.0f &&
                    Curve_segment(segments + 20ul * key, curveOffset, from.xyz, dir / len, &best, &n, &w, &uv))
                {
                    bestFraction = best / len;
                    bestShape = curve;
                    bestNormal = n;
                    bestW = w;
                    bestUv = uv;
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
