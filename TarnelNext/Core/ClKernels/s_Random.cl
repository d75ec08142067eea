#line 2 "s_Random.cl"
// Sampling from random numbers the caller has drawn: the unit disk, the
// sphere, the cosine-weighted hemisphere and spherical coordinates.
#ifndef TNN_S_RANDOM_CL
#define TNN_S_RANDOM_CL

// Uniform point on the unit disk (polar mapping).
TN_INLINE float2 getRandomUnitDiskImpl(float x, float y)
{
    const float r = sqrt(x);
    const float phi = 2.f * PI * y;
    return make_float2(r * tnCos(phi), r * tnSin(phi));
}

// Uniform direction on the unit sphere.
TN_INLINE float4 getRandomSphericalVectorImpl(float2 xi)
{
    const float t = 2.f * tnAcos(sqrt(fmax(0.f, 1.f - xi.x)));
    const float p = 2.f * PI * xi.y;
    const float st = tnSin(t);
    return make_float4(st * tnCos(p), st * tnSin(p), tnCos(t), 0.f);
}

// Cosine-weighted direction about up.
TN_INLINE float4 getRandomHemiSphericalCosWeightedImpl(float4 up, float2 xi)
{
    float4 t, b;
#ifdef CPU_IMPLEMENTATION
    getBasis(up, t, b);
#else
    getBasis(up, &t, &b);
#endif
    const float2 d = getRandomUnitDiskImpl(xi.x, xi.y);
    const float w = iSqrtf(1.f - d.x * d.x - d.y * d.y);
    return normalize3(t * d.x + b * d.y + up * w);
}

// (theta, phi) to a unit vector with y the pole: (sin t sin p, cos t, sin t cos p).
// A device program that holds RandomOld first keeps that text's form.
#if defined(CPU_IMPLEMENTATION) || !defined(TNN_RANDOM_OLD_CL)
TN_INLINE float4 SphericalCrdUtils_angleToVec(float2 tp)
{
    const float st = tnSin(tp.x);
    return make_float4(st * tnSin(tp.y), tnCos(tp.x), st * tnCos(tp.y), 0.f);
}
#endif

TN_INLINE float2 SphericalCrdUtils_vecToAngle(float4 v) { return make_float2(tnAcos(v.y), tnAtan2(v.x, v.z)); }

#ifdef CPU_IMPLEMENTATION
// The host spelling of the two conversions.
namespace SphericalCrdUtils
{
inline float4 angleToVec(float2 tp) { return SphericalCrdUtils_angleToVec(tp); }
inline float2 vecToAngle(float4 v) { return SphericalCrdUtils_vecToAngle(v); }
} // namespace SphericalCrdUtils
#endif

#endif
