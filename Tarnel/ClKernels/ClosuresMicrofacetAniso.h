#ifndef TARNEL_CLOSURES_MICROFACET_ANISO_H
#define TARNEL_CLOSURES_MICROFACET_ANISO_H

// Anisotropic GGX reflection and refraction with height-correlated Smith
// masking. Local coordinates are taken in the frame (u, v, n) that getBasis1
// turns about n; rotation is given in turns.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClosuresMicrofacet.h"
#endif

CLOSURE_FUNC float evalLambda(float ax, float ay, float4 w)
{
    float a2 = w.z * w.z / (closureSquare(w.x * ax) + closureSquare(w.y * ay));
    return 0.5f * (-1.f + sqrt(1.f + 1.f / a2));
}

CLOSURE_FUNC float evalG1(float lambdaV) { return 1.f / (lambdaV + 1.f); }

CLOSURE_FUNC float evalG2(float lambdaI, float lambdaO) { return 1.f / (lambdaI + lambdaO + 1.f); }

CLOSURE_FUNC float evalD(float ax, float ay, float4 hr)
{
    if (!(hr.z > 0.f)) return 0.f;
    float t = (closureSquare(hr.x / ax) + closureSquare(hr.y / ay)) / (hr.z * hr.z);
    float z2 = hr.z * hr.z;
    return 1.f / (PI * closureSquare(1.f + t) * ax * ay * z2 * z2);
}

// Visible-slope sample of the standard configuration for cos(theta).
CLOSURE_FUNC float2 sampleSlope(float cosTheta, float randU, float randV)
{
    float c = cosTheta < 1e-6f ? 1e-6f : cosTheta;
    float q = (1.f + c) * randU - c;
    float num = c * sqrt((1.f - c) * (1.f + c)) - q * sqrt((1.f - q) * (1.f + q));
    float den = (q - c) * (q + c);
    const float tiny = 2.3283064e-10f; // 2^-32
    if (fabs(den) < tiny) den = den < 0.f ? -tiny : tiny;
    float sx = num / den;
    float ru = 1.f - 2.f * randV;
    float x = fabs(ru);
    float z = x * (x * (x * 0.27385f - 0.73369f) + 0.46341f) /
              (x * (x * (x * 0.093073f + 0.309420f) - 1.0f) + 0.597999f);
    float sgn = (ru < 0.f || (ru == 0.f && signbit(ru))) ? -1.f : 1.f;
    return make_float2(sx, sgn * z * sqrt(1.f + sx * sx));
}

// A visible micro-normal for the local direction w.
CLOSURE_FUNC float4 calcMicrofacetAnisoNormal(float ax, float ay, float4 w, float randU, float randV)
{
    ax = fmax(ax, 0.003f);
    ay = fmax(ay, 0.003f);
    float4 ws = normalize3(w * make_float4(ax, ay, 1.f, 1.f));
    float cosT = fmax(ws.z, 0.f);
    float cosP = 1.f, sinP = 0.f;
    if (cosT < 0.99999f)
    {
        float k = 1.f / sqrt(ws.x * ws.x + ws.y * ws.y);
        cosP = ws.x * k;
        sinP = ws.y * k;
    }
    float2 sl = sampleSlope(cosT, randU, randV);
    float sx = (cosP * sl.x - sinP * sl.y) * ax;
    float sy = (sinP * sl.x + cosP * sl.y) * ay;
    float l = sqrt(sx * sx + sy * sy + 1.f);
    return make_float4(fabs(sx) < l ? -sx / l : 1.f, fabs(sy) < l ? -sy / l : 1.f, 1.f / l, 0.f);
}

// Parameters shared by the six anisotropic functions.
typedef struct
{
    float ax, ay;
    float4 u, v;
} AnisoFrame;

CLOSURE_FUNC AnisoFrame anisoSetup(float roughness, float anisotropic, float4 tangent, float rotation, float4 n)
{
    AnisoFrame f;
    float r = roughness * roughness;
    // An anisotropy outside [0, 1] would make the aspect the root of a
    // negative number.
    anisotropic = fmin(fmax(anisotropic, 0.f), 1.f);
    if (!(anisotropic == anisotropic)) anisotropic = 0.f;
    float aspect = sqrt(1.f - 0.9f * anisotropic);
    f.ax = fmax(0.002f, r / aspect);
    f.ay = fmax(0.002f, r * aspect);
    getBasis1(n, tangent, &f.u, &f.v, rotation * 2.f * PI);
    return f;
}

CLOSURE_FUNC float4 anisoLocal(const AnisoFrame* f, float4 n, float4 w)
{
    return make_float4(dot3(w, f->u), dot3(w, f->v), dot3(w, n), 0.f);
}

CLOSURE_FUNC float anisoInvCos(float c) { return fabs(c) > FLT_EPSILON ? 1.f / fabs(c) : 0.f; }

// Density of the reflection sampler for the pair (0 unless both directions
// lie above the surface); G2/G1 for the value.
CLOSURE_FUNC float anisoReflectPdf(float roughness, float anisotropic, float4 tangent, float rotation, float4 n,
                                   float4 inVec, float4 outVec, float* g2OverG1)
{
    AnisoFrame f = anisoSetup(roughness, anisotropic, tangent, rotation, n);
    float4 woL = anisoLocal(&f, n, -inVec);
    float4 wiL = anisoLocal(&f, n, outVec);
    *g2OverG1 = 0.f;
    if (!(woL.z > 0.f && wiL.z > 0.f)) return 0.f;
    float4 m = normalize3(wiL + woL);
    float d = evalD(f.ax, f.ay, m);
    float lo = evalLambda(f.ax, f.ay, woL);
    float li = evalLambda(f.ax, f.ay, wiL);
    float g1 = evalG1(lo);
    *g2OverG1 = evalG2(lo, li) / g1;
    return g1 * d * 0.25f * anisoInvCos(woL.z);
}

CLOSURE_FUNC float MicrofacetAnisoReflectEvaluate(float ior, float roughness, float anisotropic, float4 tangent,
                                                  float rotation, float4 n, float4 inVec, float4 outVec)
{
    (void)ior;
    float ratio = 0.f;
    float pdf = anisoReflectPdf(roughness, anisotropic, tangent, rotation, n, inVec, outVec, &ratio);
    return pdf == 0.f ? 0.f : closureSafe(ratio * pdf / dot3(n, outVec));
}

CLOSURE_FUNC float MicrofacetAnisoReflectGetPdf(float ior, float roughness, float anisotropic, float4 tangent,
                                                float rotation, float4 n, float4 inVec, float4 outVec)
{
    (void)ior;
    float ratio = 0.f;
    return closureSafe(anisoReflectPdf(roughness, anisotropic, tangent, rotation, n, inVec, outVec, &ratio));
}

// A view from below the surface is sampled with its mirrored direction; the
// closure is one-sided, so such a sample (whose density would come out
// negative) carries nothing, matching Evaluate and GetPdf.
CLOSURE_FUNC float MicrofacetAnisoReflectSample(float ior, float roughness, float anisotropic, float4 tangent,
                                                float rotation, float4 n, float4 inVec, float4* outVec, float* pdf,
                                                CLOSURE_RNG rng)
{
    (void)ior;
    AnisoFrame f = anisoSetup(roughness, anisotropic, tangent, rotation, n);
    float4 woL = anisoLocal(&f, n, -inVec);
    float cosNO = woL.z;
    if (!(cosNO > 0.f)) woL.z = -woL.z;
    float2 uv = CLOSURE_DRAW2(rng);
    float4 m = calcMicrofacetAnisoNormal(f.ax, f.ay, woL, uv.x, uv.y);
    float4 wiL = 2.f * dot3(m, woL) * m - woL;
    float d = evalD(f.ax, f.ay, m);
    float lo = evalLambda(f.ax, f.ay, woL);
    float li = evalLambda(f.ax, f.ay, wiL);
    float g1 = evalG1(lo);
    float g2 = evalG2(lo, li);
    *outVec = wiL.x * f.u + wiL.y * f.v + wiL.z * n;
    *pdf = closureSafe(g1 * d * 0.25f / cosNO);
    if (*pdf == 0.f || !(wiL.z > 0.f)) 
    {
        *pdf = 0.f;
        return 0.f;
    }
    return closureSafe((g2 / g1) * *pdf / dot3(n, *outVec));
}

// Total internal reflection at the macro surface for the view wo.
CLOSURE_FUNC int anisoRefractBlocked(float ior, float4 n, float4 wo)
{
    float cosi = dot3(wo, n);
    float eta = cosi < 0.f ? ior : 1.f / ior;
    return eta * eta * (1.f - cosi * cosi) > 1.f;
}

// Density of the refraction (set-up of steps shared by Evaluate and GetPdf);
// 0 where the pair does not refract. Writes G2/G1 for the value.
CLOSURE_FUNC float anisoRefractPdf(const AnisoFrame* f, float ior, float4 n, float4 wo, float4 wi, float* g2OverG1,
                                   int needUpperHalf)
{
    if (anisoRefractBlocked(ior, n, wo)) return 0.f;
    float4 woL = anisoLocal(f, n, wo);
    float4 wiL = anisoLocal(f, n, wi);
    if (!(wiL.z < 0.f && woL.z > 0.f)) return 0.f;
    float4 ht = -(ior * wiL + woL);
    if (ior < 1.f) ht = -ht;
    float invHt2 = 1.f / dot3(ht, ht);
    ht = normalize3(ht);
    if (needUpperHalf && !(ht.z > 0.f)) return 0.f;
    float cosHO = dot3(ht, woL);
    float cosHI = dot3(ht, wiL);
    // Only a micro-normal that faces the view and lets the light through
    // refracts the pair (the sampler draws no other).
    if (!(cosHO > 0.f && cosHI < 0.f)) return 0.f;
    unsigned int tir = 0u;
    float ft = 1.f - evalFresnelDielectric(cosHO, ior, &tir);
    if (!(ft > 0.f)) return 0.f;
    float dt = evalD(f->ax, f->ay, ht);
    float lo = evalLambda(f->ax, f->ay, woL);
    float li = evalLambda(f->ax, f->ay, wiL);
    float g1 = evalG1(lo);
    *g2OverG1 = evalG2(lo, li) / g1;
    return fabs(cosHI * cosHO) * ior * ior * g1 * dt * invHt2 * anisoInvCos(woL.z);
}

CLOSURE_FUNC float MicrofacetAnisoRefractEvaluate(float ior, float roughness, float anisotropic, float4 tangent,
                                                  float rotation, float4 n, float4 inVec, float4 outVec)
{
    AnisoFrame f = anisoSetup(roughness, anisotropic, tangent, rotation, n);
    float ratio = 0.f;
    float pdf = anisoRefractPdf(&f, ior, n, -inVec, outVec, &ratio, 0);
    if (pdf == 0.f) return 0.f;
    return closureSafe(ratio * pdf / fabs(dot3(n, outVec)));
}

CLOSURE_FUNC float MicrofacetAnisoRefractGetPdf(float ior, float roughness, float anisotropic, float4 tangent,
                                                float rotation, float4 n, float4 inVec, float4 outVec)
{
    AnisoFrame f = anisoSetup(roughness, anisotropic, tangent, rotation, n);
    float ratio = 0.f;
    return closureSafe(anisoRefractPdf(&f, ior, n, -inVec, outVec, &ratio, 1));
}

CLOSURE_FUNC float MicrofacetAnisoRefractSample(float ior, float roughness, float anisotropic, float4 tangent,
                                                float rotation, float4 n, float4 inVec, float4* outVec, float* pdf,
                                                CLOSURE_RNG rng)
{
    AnisoFrame f = anisoSetup(roughness, anisotropic, tangent, rotation, n);
    float4 woL = anisoLocal(&f, n, -inVec);
    float sgn = woL.z <= 0.f ? -1.f : 1.f;
    float2 uv = CLOSURE_DRAW2(rng);
    float4 m = calcMicrofacetAnisoNormal(f.ax, f.ay, sgn * woL, uv.x, uv.y);
    float4 worldM = m.x * f.u + m.y * f.v + m.z * n;
    float4 wi;
    unsigned int tir = 0u;
    fresnelRefraction(inVec, worldM, ior, &wi, &tir);
    // Evaluate and GetPdf give nothing to a view past the critical angle of
    // the macro surface; the sampler agrees with them there.
    if (tir || anisoRefractBlocked(ior, n, -inVec))
    {
        *pdf = 0.f;
        return 0.f;
    }
    float4 wiL = anisoLocal(&f, n, wi);
    // Refraction through a steep micro-normal can leave on the side it came
    // from; such a direction is no transmission and carries nothing.
    if (!(wiL.z * woL.z < 0.f))
    {
        *pdf = 0.f;
        *outVec = wi;
        return 0.f;
    }
    float cosHO = fabs(dot3(woL, m));
    float cosHI = fabs(dot3(wiL, m));
    float d = evalD(f.ax, f.ay, m);
    float lo = evalLambda(f.ax, f.ay, woL);
    float li = evalLambda(f.ax, f.ay, wiL);
    float g1 = evalG1(lo);
    float g2 = evalG2(lo, li);
    float4 ht = -(ior * wiL + woL);
    *pdf = closureSafe(cosHI * cosHO * ior * ior * g1 * d / dot3(ht, ht) * anisoInvCos(woL.z));
    *outVec = wi;
    if (*pdf == 0.f) return 0.f;
    return closureSafe((g2 / g1) * *pdf * anisoInvCos(dot3(n, wi)));
}

#endif // TARNEL_CLOSURES_MICROFACET_ANISO_H
