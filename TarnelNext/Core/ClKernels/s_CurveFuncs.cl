#line 2 "s_CurveFuncs.cl"
// Curve primitives: the per-ray curve hit record, cubic Bezier evaluation,
// the bounding-cylinder pre-test and the truncated-cone test that the curve
// traversals run over the eight pieces of every segment. Rays are segments:
// rd is the whole segment (to - from), so every t is a fraction along it.
// Every acceptance test is written so that a NaN fails it.
#ifndef CURVE_FUNCS_CL
#define CURVE_FUNCS_CL

#ifndef CPU_IMPLEMENTATION
// Plain single-precision operations, as the host build computes them, so
// that both builds find the same hits: no fused multiply-adds.
#pragma OPENCL FP_CONTRACT OFF
#endif

// Nearest curve hit of one ray (48 bytes). Normal and tangent are kept in
// the shape's object space as octahedral codes, the texture coordinates as
// half floats (strand u, strand v, the curve's w at the hit, 0).
typedef struct CurveHit
{
    float m_fraction;
    u32 m_shapeIdx;
    u32 m_strandIdx; // TN_INVALID_IDX while there is no hit
    float m_nx, m_ny;
    float m_tx, m_ty;
    u16 m_uv[4];
    u32 m_padd[3];
} CurveHit;

TN_INLINE void CurveHitClear(CurveHit* hit, float knownFraction)
{
    hit->m_fraction = knownFraction;
    hit->m_shapeIdx = TN_INVALID_IDX;
    hit->m_strandIdx = TN_INVALID_IDX;
    hit->m_nx = hit->m_ny = hit->m_tx = hit->m_ty = 0.f;
    hit->m_uv[0] = hit->m_uv[1] = hit->m_uv[2] = hit->m_uv[3] = 0;
    hit->m_padd[0] = hit->m_padd[1] = hit->m_padd[2] = 0u;
}

TN_INLINE void CurveHitSetNormal(CurveHit* hit, float4 n)
{
    const float2 e = encodeDir(normalize3(n));
    hit->m_nx = e.x;
    hit->m_ny = e.y;
}

TN_INLINE void CurveHitSetTangent(CurveHit* hit, float4 t)
{
    const float2 e = encodeDir(normalize3(t));
    hit->m_tx = e.x;
    hit->m_ty = e.y;
}

TN_INLINE float4 CurveHitGetNormal(const CurveHit* hit) { return decodeDir(make_float2(hit->m_nx, hit->m_ny)); }

TN_INLINE float4 CurveHitGetTangent(const CurveHit* hit) { return decodeDir(make_float2(hit->m_tx, hit->m_ty)); }

TN_INLINE bool CurveHitHasHit(const CurveHit* hit) { return hit->m_strandIdx != TN_INVALID_IDX; }

TN_INLINE float Curve_lerp(float a, float b, float t) { return a * (1.f - t) + b * t; }

// The vector helpers of the curve texts, defined here so that the device
// compiles them without contraction too.
TN_INLINE float Curve_dot3(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TN_INLINE float4 Curve_cross3(float4 a, float4 b)
{
    return make_float4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f);
}

TN_INLINE float4 Curve_lerp4(float4 a, float4 b, float t) { return a * (1.f - t) + b * t; }

// The curve point at t by de Casteljau, all four components.
TN_INLINE float4 evaluate_bezier(float4 p0, float4 p1, float4 p2, float4 p3, float t)
{
    const float4 p4 = Curve_lerp4(p0, p1, t);
    const float4 p5 = Curve_lerp4(p1, p2, t);
    const float4 p6 = Curve_lerp4(p2, p3, t);
    const float4 p7 = Curve_lerp4(p4, p5, t);
    const float4 p8 = Curve_lerp4(p5, p6, t);
    return Curve_lerp4(p7, p8, t);
}

// Does the line of the ray pass within r of the infinite line through P0
// and P1? A ray parallel to the axis always passes.
TN_INLINE bool intersectCylinder(float4 ro, float4 rd, float4 P0, float4 P1, float r)
{
    const float4 T = P1 - P0;
    const float4 S = ro - P0;
    const float4 c = Curve_cross3(T, rd);
    const float cS = Curve_dot3(c, S);
    return Curve_dot3(c, c) * r * r - cS * cS >= 0.f;
}

// The truncated cone from P0 (radius R0) to P1 (radius R1), without end
// caps. Only the nearer root is tried, so a ray that starts inside the tube
// misses it. Returns (t, unnormalised normal) of a hit with 0 <= t <= maxT,
// else (-1, 0, 0, 0); *location receives the hit's axial position (0 at P0,
// 1 at P1).
TN_INLINE float4 cone(float4 ro, float4 rd, float4 P0, float4 P1, float R0, float R1, float maxT, float* location)
{
    const float RDoRD = Curve_dot3(rd, rd);
    const float advanceT = Curve_dot3(P0 - ro, rd) / RDoRD;
    const float4 origin = ro + rd * advanceT;
    const float4 T = P1 - P0;
    const float ToT = Curve_dot3(T, T);
    const float inv = 1.f / ToT;
    const float4 So = origin - P0;
    const float ToSo = Curve_dot3(T, So);
    const float ToRD = Curve_dot3(T, rd);
    const float k = (R1 - R0) * inv;
    const float a = R0 + k * ToSo;
    const float b = k * ToRD;
    const float A = RDoRD - ToRD * ToRD * inv - b * b;
    const float B = -ToSo * ToRD * inv - a * b;
    const float C = Curve_dot3(So, So) - ToSo * ToSo * inv - a * a;
    const float D = B * B - A * C;
    const float4 miss = make_float4(-1.f, 0.f, 0.f, 0.f);
    if (!(D >= 0.f)) return miss;
    const float t = C / (-B + sqrt(D));
    const float hz = ToSo + ToRD * t;
    const float finalT = t + advanceT;
    if (!(finalT >= 0.f && finalT <= maxT && hz >= 0.f && hz <= ToT)) return miss;
    const float4 p = So + rd * t;
    const float4 n = p + T * (-hz * inv - k * (R0 + k * hz));
    *location = hz / ToT;
    return make_float4(finalT, n.x, n.y, n.z);
}

#ifndef BEZIER_SUBDIVISION
#define BEZIER_SUBDIVISION 8
#endif

#ifdef CPU_IMPLEMENTATION
#define CURVE_STACK_PTR u32*
#define CURVE_TRANSMISSION_PTR float4*
#else
#define CURVE_STACK_PTR LOCAL u32*
#define CURVE_TRANSMISSION_PTR GLOBAL float4*
#endif

// The ray against one segment, in the shape's object space (dir = to -
// from). A hit not farther than the current one replaces it and keeps the
// cone's normal and the tangent, unnormalised, in *keptN and *keptT.
TN_INLINE void Curve_testSegment(const GLOBAL Curve* c, float4 from, float4 dir, u32 shape,
                                 const GLOBAL XformNodeHeader* h, const GLOBAL u8* gCurveStrandBase, CurveHit* hit,
                                 float4* keptN, float4* keptT)
{
    if (!intersectCylinder(from, dir, c->m_cp[0], c->m_cp[3], c->m_cyR)) return;
    const GLOBAL float* strands =
        (const GLOBAL float*)(gCurveStrandBase + (size_t)h->u.m_curveData.m_strandUVByteOffset * CACHE_ALIGNMENT);
    const u32 hasUv = h->u.m_curveData.m_strandAttributeExistence & 1u;
    const float4 cp0 = c->m_cp[0], cp1 = c->m_cp[1], cp2 = c->m_cp[2], cp3 = c->m_cp[3];
    const float rs0 = c->m_rs[0], rs1 = c->m_rs[1];
    const float dt = 1.f / (float)BEZIER_SUBDIVISION;
    float t1 = dt;
    float4 a = cp0;
    float4 b = evaluate_bezier(cp0, cp1, cp2, cp3, dt);
    float R0 = rs0;
    float R1 = Curve_lerp(rs0, rs1, dt);
    for (int i = 0; i < BEZIER_SUBDIVISION; ++i)
    {
        float location = 0.f;
        const float4 r = cone(from, dir, a, b, R0, R1, hit->m_fraction, &location);
        if (r.x >= 0.f)
        {
            hit->m_shapeIdx = shape;
            hit->m_strandIdx = c->m_strandid;
            hit->m_fraction = r.x;
            *keptN = make_float4(r.y, r.z, r.w, 0.f);
            *keptT = b - a;
            const float w = Curve_lerp(a.w, b.w, location);
            const u32 uvIndex = hasUv ? 2u * c->m_strandid : 0u;
            store4HalfsFromFloat4(make_float4(strands[uvIndex], strands[uvIndex + 1u], w, 0.f), hit->m_uv);
        }
        if (i != BEZIER_SUBDIVISION - 1)
        {
            t1 += dt;
            a = b;
            b = evaluate_bezier(cp0, cp1, cp2, cp3, t1);
            R0 = R1;
            R1 = Curve_lerp(rs0, rs1, t1);
        }
    }
}

TN_INLINE float4 Curve_invDir(float4 d) { return make_float4(1.f / d.x, 1.f / d.y, 1.f / d.z, 0.f); }

// The traversal's ray: the segment from -> to as origin, direction and
// inverse direction.
TN_INLINE void Curve_setRay(float4 from, float4 to, float4* origin, float4* dir, float4* invdir)
{
    *origin = from;
    *dir = to - from;
    *invdir = Curve_invDir(*dir);
}

// Entering a shape from the top level of either traversal: the segment
// from0 -> to0 in the space of the shape with header h, as origin, direction
// and inverse direction. False, with nothing written, when the shape is the
// one to ignore or its flags do not take the ray.
TN_INLINE bool Curve_enterShape(const GLOBAL XformNodeHeader* h, u32 index, u32 shapeToIgnore, u32 rayFlag,
                                float4 from0, float4 to0, float time, float4* from, float4* dir, float4* invdir)
{
    if (index == shapeToIgnore || (h->m_flags & rayFlag) == 0u) return false;
    float4 lf = from0, lt = to0;
    Scene_invTransform2T(h, &lf, &lt, time);
    Curve_setRay(lf, lt, from, dir, invdir);
    return true;
}

// Stores the normalised normal and tangent of a hit.
TN_INLINE void Curve_finishHit(CurveHit* hit, float4 keptN, float4 keptT)
{
    if (!CurveHitHasHit(hit)) return;
    CurveHitSetNormal(hit, keptN);
    CurveHitSetTangent(hit, keptT);
}

#endif
