#ifndef TARNEL_CLOSURES_MICROFACET_H
#define TARNEL_CLOSURES_MICROFACET_H

// Fresnel terms, the isotropic microfacet reflection closure (GGX, Beckmann
// and Blinn-Phong distributions) and the isotropic microfacet refraction
// closure. inVec arrives at the surface, wo = -inVec; outVec leaves it.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClosureCommon.h"
#endif

// ---- Fresnel ---------------------------------------------------------------

CLOSURE_FUNC float evalFresnelG2(float cosI, float eta) { return eta * eta + cosI * cosI - 1.f; }

// Unpolarised dielectric reflectance from cos(theta_i) and g.
CLOSURE_FUNC float evalFresnelDielectricFromG(float cosI, float g)
{
    float a = g + cosI;
    float b = g - cosI;
    float t1 = b / a;
    float t2 = (cosI * a - 1.f) / (cosI * b + 1.f);
    return 0.5f * t1 * t1 * (1.f + t2 * t2);
}

CLOSURE_FUNC float evalFresnelDielectric(float cosI, float eta, unsigned int* tir)
{
    if (eta == 0.f) return 1.f;
    if (cosI < 0.f)
    {
        cosI = -cosI;
        eta = -eta;
    }
    float g2 = evalFresnelG2(cosI, eta);
    *tir = g2 <= 0.f ? 1u : 0u;
    if (*tir) return 1.f;
    float f = evalFresnelDielectricFromG(cosI, sqrt(g2));
    *tir = f == 1.f ? 1u : 0u;
    return f;
}

// Transmittance through the interface; outVec receives the refracted
// direction, or the mirror direction on total internal reflection (result 0).
CLOSURE_FUNC float fresnelRefraction(float4 inVec, float4 normal, float eta, float4* outVec, unsigned int* tir)
{
    float cosI = -dot3(inVec, normal);
    if (cosI < 0.f)
    {
        normal = -normal;
        cosI = -cosI;
        eta = 1.f / eta;
    }
    float g = eta * eta + cosI * cosI - 1.f;
    *tir = g <= 0.f ? 1u : 0u;
    float t = 0.f;
    if (!*tir)
    {
        g = sqrt(g);
        t = 1.f - evalFresnelDielectricFromG(cosI, g);
        *tir = t == 0.f ? 1u : 0u;
    }
    if (!*tir)
        *outVec = ((cosI - g) * normal + inVec) * (1.f / eta);
    else
    {
        *outVec = inVec + 2.f * cosI * normal;
        t = 0.f;
    }
    return t;
}

// The refracted direction for an index of refraction (a unit vector, also
// computed when tir is set); inside tells that wo lies below n.
CLOSURE_FUNC float4 fresnelDielectric(float ior, float4 n, float4 inVector, unsigned int* inside, unsigned int* tir)
{
    *inside = 0u;
    *tir = 0u;
    float ei = 1.f;
    float et = ior == 0.f ? 1.f : ior;
    float4 wo = -inVector;
    float cosi = dot3(n, wo);
    if (cosi < 0.f)
    {
        float s = ei;
        ei = et;
        et = s;
        *inside = 1u;
    }
    float e = ei / et;
    float sint2 = e * e * (1.f - cosi * cosi);
    if (sint2 > 1.f) *tir = 1u;
    float cost = sqrt(fmax(0.f, 1.f - sint2));
    if (cosi > 0.f) cost = -cost;
    float4 t, b;
    getBasis(n, &t, &b);
    return normalize3(cost * n - e * dot3(wo, t) * t - e * dot3(wo, b) * b);
}

// The frame (a, b) about n from the tangent t, turned by rotation radians.
CLOSURE_FUNC void getBasis1(float4 n, float4 t, float4* a, float4* b, float rotation)
{
    float4 bb = normalize3(cross3(n, t));
    float4 aa = normalize3(cross3(bb, n));
    float c = cos(rotation);
    float s = sin(rotation);
    *a = aa * c - bb * s;
    *b = aa * s + bb * c;
}

// ---- Isotropic microfacet reflection -----------------------------------------

// A micro-normal about n drawn with density D(m) (m . n) of the closure's
// own distribution: GGX for type 0, Beckmann for type 1, Blinn-Phong for
// every other type. A roughness below 1e-4 is a mirror: n, without drawing.
CLOSURE_FUNC float4 calcMicrofacetNormal(int distributionType, float roughness, float4 n, CLOSURE_RNG rng)
{
    if (roughness < 1e-4f) return n;
    float alpha2 = fmax(1e-7f, roughness * roughness);
    float u1 = CLOSURE_DRAW(rng);
    float cosT;
    if (distributionType == 0)
        cosT = 1.f / sqrt(1.f + alpha2 * u1 / (1.f - u1));
    else if (distributionType == 1)
        cosT = 1.f / sqrt(1.f - alpha2 * log(1.f - u1));
    else
        // D cos is proportional to cos^(2 / alpha2 - 1): cos^(2 / alpha2) is uniform.
        cosT = pow(1.f - u1, 0.5f * alpha2);
    float sinT = sqrt(fmax(0.f, 1.f - cosT * cosT));
    float2 sc = closureTurnSinCos(CLOSURE_DRAW(rng));
    float4 t, b;
    getBasis(n, &t, &b);
    return sinT * sc.y * t + sinT * sc.x * b + cosT * n;
}

// The Beckmann-style shadowing term used by Beckmann and Blinn-Phong.
CLOSURE_FUNC float microfacetG1Rational(float roughness, float x)
{
    float a = 1.f / (roughness * sqrt((1.f - x * x) / (x * x)));
    return a < 1.6f ? (3.535f * a + 2.181f * a * a) / (1.f + 2.276f * a + 2.577f * a * a) : 1.f;
}

CLOSURE_FUNC float microfacetG1Ggx(float alpha2, float x)
{
    return 2.f / (1.f + sqrt(1.f + alpha2 * (1.f - x * x) / (x * x)));
}

// The distribution D at the half vector hr (0 GGX, 1 Beckmann, else
// Blinn-Phong); G and cos(n, hr) when asked for (null pointers skip them).
CLOSURE_FUNC float evaluateD1(int distributionType, float* G, float* cosThetaM, float roughness, float cosNO,
                              float cosNI, float4 N, float4 Hr)
{
    float alpha2 = fmax(1e-7f, roughness * roughness);
    float c = dot3(N, Hr);
    float c2 = c * c;
    float tan2 = (1.f - c2) / c2;
    float d;
    if (distributionType == 0)
    {
        float s = alpha2 + tan2;
        d = alpha2 / (PI * c2 * c2 * s * s);
        if (G) *G = microfacetG1Ggx(alpha2, cosNI) * microfacetG1Ggx(alpha2, cosNO);
    }
    else
    {
        if (distributionType == 1)
            d = exp(-tan2 / alpha2) / (PI * alpha2 * c2 * c2);
        else
            d = (1.f / (PI * alpha2)) * pow(fmax(0.f, c), 2.f / alpha2 - 2.f);
        if (G) *G = microfacetG1Rational(roughness, cosNO) * microfacetG1Rational(roughness, cosNI);
    }
    if (cosThetaM) *cosThetaM = c;
    return d;
}

CLOSURE_FUNC float MicrofacetEvaluate(float roughness, float4 n, float4 inVector, float4 outVector, int distributionType)
{
    if (CLOSURE_USE_SQUARED_ROUGHNESS) roughness *= roughness;
    float4 wo = -inVector;
    float4 wi = outVector;
    float cos0 = fabs(dot3(n, wo));
    float cos1 = fabs(dot3(n, wi));
    if (!(cos1 > 0.f && cos0 > 0.f)) return 0.f;
    float4 wh = normalize3(wi + wo);
    float G = 0.f;
    float d = evaluateD1(distributionType, &G, 0, roughness, cos1, cos0, n, wh);
    return closureSafe(d * G / (4.f * cos1 * cos0));
}

CLOSURE_FUNC float4 MicrofacetSample(float roughness, float4 n, float4 inVector, float4* outVector, float* pdf,
                                     int distributionType, CLOSURE_RNG rng)
{
    if (CLOSURE_USE_SQUARED_ROUGHNESS) roughness *= roughness;
    float4 wo = -inVector;
    float4 wh = calcMicrofacetNormal(distributionType, roughness, n, rng);
    if (dot3(wo, n) * dot3(wh, n) < 0.f) wh = -wh;
    float woh = dot3(wo, wh);
    float4 wi = 2.f * woh * wh - wo;
    *outVector = wi;
    float cos0 = fabs(dot3(n, wo));
    float cos1 = fabs(dot3(n, wi));
    float G = 0.f, c = 0.f;
    float d = evaluateD1(distributionType, &G, &c, roughness, cos1, cos0, n, wh);
    // A half vector at right angles to wo (grazing view) carries nothing.
    *pdf = closureSafe(d * c / (4.f * woh));
    if (*pdf == 0.f || cos1 == 0.f) return closureSplat(0.f);
    return closureSplat(closureSafe(G * d / (4.f * cos1 * cos0)));
}

CLOSURE_FUNC float MicrofacetGetPdf(float roughness, float4 n, float4 inVector, float4 outVector, int distributionType)
{
    if (CLOSURE_USE_SQUARED_ROUGHNESS) roughness *= roughness;
    float4 wh = normalize3(-inVector + outVector);
    float c = 0.f;
    float d = evaluateD1(distributionType, 0, &c, roughness, 0.f, 0.f, n, wh);
    float woh = dot3(wh, -inVector);
    return woh > 0.f ? closureSafe(d * c / (4.f * woh)) : 0.f;
}

// MicrofacetEvaluate and MicrofacetGetPdf of one direction pair at once:
// the value is returned, the density written to pdf; the half vector and
// the distribution are shared.
CLOSURE_FUNC float MicrofacetEvaluateWithPdf(float roughness, float4 n, float4 inVector, float4 outVector,
                                             int distributionType, float* pdf)
{
    if (CLOSURE_USE_SQUARED_ROUGHNESS) roughness *= roughness;
    float4 wo = -inVector;
    float4 wi = outVector;
    float cos0 = fabs(dot3(n, wo));
    float cos1 = fabs(dot3(n, wi));
    int lit = cos1 > 0.f && cos0 > 0.f;
    float4 wh = normalize3(wi + wo);
    float G = 0.f, c = 0.f;
    float d = evaluateD1(distributionType, lit ? &G : 0, &c, roughness, cos1, cos0, n, wh);
    float woh = dot3(wh, wo);
    *pdf = woh > 0.f ? closureSafe(d * c / (4.f * woh)) : 0.f;
    return lit ? closureSafe(d * G / (4.f * cos1 * cos0)) : 0.f;
}

// ---- Isotropic microfacet refraction (GGX) -----------------------------------

// Shared set-up of the refraction value and density: the index flipped for a
// view below n, the total-reflection test at the macro surface, and the
// half vector of the pair, unnormalised (whRaw) and turned to the view's side
// of n (wh). False when the pair is no refraction: total internal reflection,
// both directions on one side, or a micro-normal that faces away from the
// view or that the light would leave on the view's side of.
CLOSURE_FUNC int microfacetRefrSetup(float* ior, float4 n, float4 wo, float4 wi, float4* whRaw, float4* wh)
{
    float cosi = dot3(wo, n);
    if (cosi == 0.f || dot3(wi, n) * cosi >= 0.f) return 0;
    if (cosi < 0.f) *ior = 1.f / *ior;
    float eta = 1.f / *ior;
    if (eta * eta * (1.f - cosi * cosi) > 1.f) return 0;
    *whRaw = -(*ior * wi + wo);
    *wh = normalize3(*whRaw);
    if (dot3(*wh, n) * cosi < 0.f) *wh = -*wh;
    return dot3(*wh, wo) > 0.f && dot3(*wh, wi) < 0.f;
}

CLOSURE_FUNC float MicrofacetRefrEvaluate(float ior, float roughness, float4 n, float4 inVector, float4 outVector)
{
    float4 wo = -inVector;
    float4 wi = outVector;
    float4 whRaw, wh;
    if (!microfacetRefrSetup(&ior, n, wo, wi, &whRaw, &wh)) return 0.f;
    float cos0 = fabs(dot3(n, wo));
    float cos1 = fabs(dot3(n, wi));
    float G = 0.f;
    float d = evaluateD1(0, &G, 0, roughness, cos1, cos0, n, wh);
    float invDenom = cos0 * cos1 > FLT_EPSILON ? 1.f / (cos0 * cos1) : 0.f;
    float v = fabs(dot3(wh, wi) * dot3(wh, wo)) * ior * ior * G * d / dot3(whRaw, whRaw) * invDenom;
    return closureSafe(v);
}

// The density of MicrofacetRefrSample: the micro-normal's density D (m . n)
// times the change of measure from the micro-normal to the refracted
// direction.
CLOSURE_FUNC float MicrofacetRefrGetPdf(float ior, float roughness, float4 n, float4 inVector, float4 outVector)
{
    float4 wo = -inVector;
    float4 wi = outVector;
    float4 whRaw, wh;
    if (!microfacetRefrSetup(&ior, n, wo, wi, &whRaw, &wh)) return 0.f;
    float c = 0.f;
    float d = evaluateD1(0, 0, &c, roughness, 0.f, 0.f, n, wh);
    return closureSafe(d * fabs(c) * ior * ior * fabs(dot3(wh, wi)) / dot3(whRaw, whRaw));
}

// MicrofacetRefrEvaluate and MicrofacetRefrGetPdf of one direction pair at
// once: the value is returned, the density written to pdf; the set-up and
// the distribution are shared.
CLOSURE_FUNC float MicrofacetRefrEvaluateWithPdf(float ior, float roughness, float4 n, float4 inVector,
                                                 float4 outVector, float* pdf)
{
    *pdf = 0.f;
    float4 wo = -inVector;
    float4 wi = outVector;
    float4 whRaw, wh;
    if (!microfacetRefrSetup(&ior, n, wo, wi, &whRaw, &wh)) return 0.f;
    float cos0 = fabs(dot3(n, wo));
    float cos1 = fabs(dot3(n, wi));
    float G = 0.f, c = 0.f;
    float d = evaluateD1(0, &G, &c, roughness, cos1, cos0, n, wh);
    *pdf = closureSafe(d * fabs(c) * ior * ior * fabs(dot3(wh, wi)) / dot3(whRaw, whRaw));
    float invDenom = cos0 * cos1 > FLT_EPSILON ? 1.f / (cos0 * cos1) : 0.f;
    float v = fabs(dot3(wh, wi) * dot3(wh, wo)) * ior * ior * G * d / dot3(whRaw, whRaw) * invDenom;
    return closureSafe(v);
}

// Draws a micro-normal m about n and refracts the view through it; value and
// density are those of the closure about n for the direction drawn. A
// micro-normal facing away from the view, total internal reflection at m or
// at the macro surface, and a direction that stays on the view's side carry
// nothing (pdf 0).
CLOSURE_FUNC float4 MicrofacetRefrSample(float ior, float roughness, float4 n, float4 inVector, float4* outVector,
                                         float* pdf, CLOSURE_RNG rng)
{
    *pdf = 0.f;
    float4 m = calcMicrofacetNormal(0, roughness, n, rng);
    float cosNo = -dot3(inVector, n);
    unsigned int inside = 0u, tir = 0u;
    *outVector = fresnelDielectric(ior, m, inVector, &inside, &tir);
    if (tir || -dot3(inVector, m) * cosNo <= 0.f) return closureSplat(0.f);
    float v = MicrofacetRefrEvaluateWithPdf(ior, roughness, n, inVector, *outVector, pdf);
    if (*pdf == 0.f) return closureSplat(0.f);
    return closureSplat(v);
}

#endif // TARNEL_CLOSURES_MICROFACET_H
