#line 2 "s_Funcs.cl"
// Small shared functions: angle conversions, the TEA generator, the balance
// heuristic, fog, wireframe lines, the pixel spread angle and radiance
// clamps.
#ifndef TNN_S_FUNCS_CL
#define TNN_S_FUNCS_CL

#define WIREFRAME_LINE_PIXEL_WIDTH 0.25f

// (theta, phi) to a unit vector with y the pole: (sin t sin p, cos t, sin t cos p).
TN_INLINE float4 angleToVec(float2 tp)
{
    const float st = tnSin(tp.x);
    return make_float4(st * tnSin(tp.y), tnCos(tp.x), st * tnCos(tp.y), 0.f);
}

TN_INLINE float2 vecToAngle(float4 v) { return make_float2(tnAcos(v.y), tnAtan2(v.x, v.z)); }

// Four rounds of the Tiny Encryption Algorithm with the constants of its
// GPU random-number variant.
TN_INLINE uint2 TEA(u32 v0, u32 v1)
{
    u32 sum = 0u;
    for (int n = 0; n < 4; n++)
    {
        sum += 0x9e3779b9u;
        v0 += ((v1 << 4) + 0xa341316cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xc8013ea4u);
        v1 += ((v0 << 4) + 0xad90777du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7e95761eu);
    }
    return make_uint2(v0, v1);
}

TN_INLINE uint2 drawTEA_uint2(uint2* s)
{
    *s = TEA(s->x, s->y);
    return *s;
}

// Four numbers in [0, 1) of 16 bits each.
TN_INLINE float4 drawTEA_float4(uint2* s)
{
    *s = TEA(s->x, s->y);
    const float k = 1.f / 65536.f;
    return make_float4((float)(s->x & 0xffffu) * k, (float)(s->x >> 16) * k, (float)(s->y & 0xffffu) * k,
                       (float)(s->y >> 16) * k);
}

// Balance heuristic weight of a strategy with density pdf against pdf1.
TN_INLINE float balanceH(float pdf, float pdf1)
{
    const float s = pdf + pdf1;
    return s == 0.f ? 0.f : pdf / s;
}

TN_INLINE void swap2u32(u32* a, u32* b)
{
    const u32 t = *a;
    *a = *b;
    *b = t;
}

// Transmittance of the part of a ray segment of length d that runs below
// the fog height; fogDist FLT_MAX means no fog.
TN_INLINE float computeFog(float4 from, float4 dir, float hitDistance, float fogDist, float fogHeight)
{
    if (fogDist == FLT_MAX) return 1.f;
    const float t = (fogHeight - from.y) / dir.y;
    float length;
    if (fogHeight > from.y)
        length = t > 0.f ? fmin(hitDistance, t) : hitDistance;
    else if (t < 0.f)
        length = 0.f;
    else
        length = t < hitDistance ? hitDistance - t : 0.f;
    return exp(-length / fogDist);
}

// Squared distance from p to the infinite line through a and b.
TN_INLINE float distance2LineAndPoint(float4 a, float4 b, float4 p)
{
    const float4 ab = a - b;
    const float4 c = b + ab * (dot3F4(ab, p - b) / dot3F4(ab, ab));
    return length3Squared(p - c);
}

// 0 on an edge line of the n-corner face v (within a quarter of the cone
// width, widened where the face is seen at a grazing angle), else 1.
TN_INLINE float wireframeBrightness(const float4* vertices, int n, float coneWidth, float4 p, float4 ng,
                                    float4 inVec)
{
    if (n <= 0) return 0.f;
    float best = FLT_MAX;
    float4 a = make_float4(0.f, 0.f, 0.f, 0.f);
    for (int i = 0; i < n; i++)
    {
        const float4 v0 = vertices[i];
        const float4 v1 = vertices[(i + 1) % n];
        const float d2 = distance2LineAndPoint(v0, v1, p);
        if (d2 < best)
        {
            best = d2;
            a = v1 - v0;
        }
    }
    a = normalize3(a);
    const float4 v = -inVec;
    const float4 u = normalize3(v - a * dot3F4(v, a));
    const float c = fabs(dot3F4(ng, u));
    const float w = WIREFRAME_LINE_PIXEL_WIDTH * coneWidth / c;
    return best < w * w ? 0.f : 1.f;
}

// Spread angle of one pixel's ray cone.
TN_INLINE float computePixelSpreadAngle(float fov, int2 res)
{
    float a = tnAtan2(2.f * tnTan(fov * 0.5f), (float)res.y);
    if (res.x > res.y) a *= (float)(res.x / res.y);
    return a;
}

TN_INLINE float4 radianceClampImplicit(float4 radiance, int nonTranspDepth, float maxValue)
{
    const float m = nonTranspDepth < 2 ? FLT_MAX : maxValue;
    return make_float4(fmin(radiance.x, m), fmin(radiance.y, m), fmin(radiance.z, m), 0.f);
}

TN_INLINE float4 radianceClampExplicit(float4 radiance, int nonTranspDepth, float maxValue)
{
    const float m = nonTranspDepth == 0 ? FLT_MAX : maxValue;
    return make_float4(fmin(radiance.x, m), fmin(radiance.y, m), fmin(radiance.z, m), 0.f);
}

TN_INLINE bool isBadForShadingNormal(float4 n)
{
    if (!isfinite(n.x) || !isfinite(n.y) || !isfinite(n.z)) return true;
    return fabs(n.x) < FLT_EPSILON && fabs(n.y) < FLT_EPSILON && fabs(n.z) < FLT_EPSILON;
}

#endif
