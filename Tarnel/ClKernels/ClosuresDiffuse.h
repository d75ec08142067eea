/*
 * Turns a surface hit into scattering values, densities and sampled directions for diffuse, Ward
 * and delta closures. Each Sample function writes the outgoing direction and its pdf and returns a
 * value that leaves out the surface cosine; the Ward, Oren-Nayar and Lambert samplers draw from
 * the rng, the delta ones take none. WardSample passes its direction back through WardGetPdf and
 * WardEvaluate, so sampled and evaluated results agree. getBasis1 and fresnelRefraction come from
 * ClosuresMicrofacet.h, which must already be in place when __OPENCL_VERSION__ is defined, because
 * nothing is included then.
 */
#ifndef TARNEL_CLOSURES_DIFFUSE_H
#define TARNEL_CLOSURES_DIFFUSE_H

// Ward, Oren-Nayar and Lambert closures and the singular closures (mirror,
// refraction, straight transparency). inVec arrives at the surface,
// wo = -inVec; outVec leaves it.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClosuresMicrofacet.h"
#endif

// ---- Ward ---------------------------------------------------------------------

CLOSURE_FUNC int wardTangentIsZero(float4 t) { return t.x == 0.f && t.y == 0.f && t.z == 0.f; }

// exp(-e) of the Gaussian lobe at the half vector, with dn = wh . n.
CLOSURE_FUNC float wardExponent(float4 tangent, float rx, float ry, float rotation, float4 n, float4 wh, float* dn)
{
    float4 x, y;
    getBasis1(n, tangent, &x, &y, rotation);
    float dx = dot3(wh, x) / rx;
    float dy = dot3(wh, y) / ry;
    *dn = dot3(wh, n);
    // Dividing by dn squared turns the projections on x and y into tangents of the half vector's
    // tilt. Callers reject directions at or below the surface first, which keeps dn above 0.
    return exp(-(dx * dx + dy * dy) / (*dn * *dn));
}

CLOSURE_FUNC float WardEvaluate(float4 tangent, float roughnessX, float roughnessY, float rotation, float4 n,
                                float4 inVec, float4 outVec)
{
    // A zero tangent gives getBasis1 no direction to build a frame from, so the lobe is black.
    if (wardTangentIsZero(tangent)) return 0.f;
    float4 wo = -inVec;
    float4 wi = outVec;
    float cosNi = dot3(n, wi);
    float cosNo = dot3(n, wo);
    if (cosNi <= 0.f || cosNo <= 0.f) return 0.f;
    float4 wh = normalize3(wi + wo);
    // The floor keeps the divisions by roughness finite. WardGetPdf and WardSample must use the
    // same one, or value, density and drawn directions would belong to different lobes.
    float rx = fmax(roughnessX, 1e-5f);
    float ry = fmax(roughnessY, 1e-5f);
    float dn = 0.f;
    float e = wardExponent(tangent, rx, ry, rotation, n, wh, &dn);
    float denom = 4.f * PI * rx * ry * sqrt(cosNi * cosNo);
    return denom > 0.f ? closureSafe(e / denom) : 0.f;
}

CLOSURE_FUNC float WardGetPdf(float4 tangent, float roughnessX, float roughnessY, float rotation, float4 n,
                              float4 inVec, float4 outVec)
{
    if (wardTangentIsZero(tangent)) return 0.f;
    float4 wo = -inVec;
    float4 wi = outVec;
    if (dot3(n, wi) <= 0.f || dot3(n, wo) <= 0.f) return 0.f;
    float4 wh = normalize3(wi + wo);
    float rx = fmax(roughnessX, 1e-5f);
    float ry = fmax(roughnessY, 1e-5f);
    float dn = 0.f;
    float e = wardExponent(tangent, rx, ry, rotation, n, wh, &dn);
    // The half vector's density, e / (PI rx ry dn^3), times 1 / (4 wh.wo), the change of measure
    // from half vector to reflected direction.
    float denom = 4.f * PI * rx * ry * dot3(wh, wo) * dn * dn * dn;
    return denom > 0.f ? closureSafe(e / denom) : 0.f;
}

CLOSURE_FUNC float WardSample(float4 tangent, float roughnessX, float roughnessY, float rotation, float4 n,
                              float4 inVec, float4* outVec, float* pdf, CLOSURE_RNG rng)
{
    *pdf = 0.f;
    *outVec = make_float4(0.f, 0.f, 0.f, 0.f);
    float4 wo = -inVec;
    if (dot3(n, wo) <= 0.f) return 0.f;
    float4 x, y;
    getBasis1(n, tangent, &x, &y, rotation);
    float rx = fmax(roughnessX, 1e-5f);
    float ry = fmax(roughnessY, 1e-5f);
    float ratio = ry / rx;
    float2 uv = CLOSURE_DRAW2(rng);
    float u = uv.x, v = uv.y;
    // Spreads u over the four quadrants of the ellipse; the signs of c and sn below complete the
    // choice. With rx = ry, u = 0.0625 gives s = 0.25, T = 1 and (c, sn) = (0.71, 0.71), while u =
    // 0.5625 gives the same s and T but (-0.71, -0.71).
    float s = u < 0.25f ? 4.f * u : (u < 0.75f ? 4.f * (u - 0.5f) : 1.f - 4.f * (1.f - u));
    float T = ratio * tan(PI * s);
    float c = 1.f / sqrt(1.f + T * T);
    if (u >= 0.25f && u < 0.75f) c = -c;
    float sn = (u < 0.25f || (u >= 0.5f && u < 0.75f)) ? T * c : -T * c;
    float k = c * c / (rx * rx) + sn * sn / (ry * ry);
    // Inverts the Gaussian's radial distribution along the chosen azimuth: v = 0 gives the normal
    // itself, and larger v tilts further, most along the rougher axis.
    float tan2 = -log(1.f - v) / k;
    float cosT = 1.f / sqrt(1.f + tan2);
    float sinT = cosT * sqrt(tan2);
    float4 wh = sinT * c * x + sinT * sn * y + cosT * n;
    *outVec = normalize3(2.f * dot3(wh, wo) * wh - wo);
    *pdf = fmax(0.f, WardGetPdf(tangent, roughnessX, roughnessY, rotation, n, inVec, *outVec));
    // Also drops a mirrored direction that ends up below the surface, and a zero tangent, since
    // WardGetPdf returns 0 for both.
    if (*pdf == 0.f) return 0.f;
    return WardEvaluate(tangent, roughnessX, roughnessY, rotation, n, inVec, *outVec);
}

// ---- Oren-Nayar and Lambert -----------------------------------------------------

CLOSURE_FUNC float4 OrenNayarEvaluate(float roughness, float4 n, float4 inVector, float4 outVector, float4 rho)
{
    float4 normal = normalize3(n);
    float4 eye = normalize3(-inVector);
    float4 light = normalize3(outVector);
    // Cosines clamped to 1 so that rounding never feeds acos a value above it.
    float cosL = fmin(fabs(dot3(normal, light)), 1.f);
    // The absolute values keep both angles within [0, PI/2], so a direction below the surface
    // counts as its mirror image above it; no side is rejected here.
    float cosV = fmin(fabs(dot3(normal, eye)), 1.f);
    float thetaV = acos(cosV);
    float thetaL = acos(cosL);
    float alpha = fmax(thetaV, thetaL);
    float beta = fmin(thetaV, thetaL);
    // The projections keep their lengths, so gamma is sin(thetaV) sin(thetaL) times the cosine of
    // the azimuth difference, and 0 when either direction lies along the normal.
    float gamma = dot3(eye - normal * dot3(eye, normal), light - normal * dot3(light, normal));
    float s2 = roughness * roughness;
    // Roughness 0 makes q, c2, c3 and l2 zero and c1 one, which leaves Lambert's 1 / PI; roughness
    // 0.3 gives s2 = 0.09 and q = 0.5.
    float q = s2 / (s2 + 0.09f);
    float c1 = 1.f - 0.5f * s2 / (s2 + 0.33f);
    float tb = 2.f * beta / PI;
    float c2 = gamma >= 0.f ? 0.45f * q * sin(alpha) : 0.45f * q * (sin(alpha) - tb * tb * tb);
    float c3 = 0.125f * q * closureSquare(4.f * alpha * beta / (PI * PI));
    // tan(beta) grows without bound at grazing angles, where C2 still
    // multiplies it; its weight vanishes there with gamma.
    float l1 = c1 + gamma * c2 * tan(beta) + (1.f - fabs(gamma)) * c3 * tan((alpha + beta) * 0.5f);
    float l2 = 0.17f * (s2 / (s2 + 0.13f)) * (1.f - gamma * tb * tb);
    // rho scales only the interreflection term l2; l1 carries no colour.
    float4 v = (closureSplat(l1) + rho * l2) * (1.f / PI);
    return make_float4(closureSafe(v.x), closureSafe(v.y), closureSafe(v.z), closureSafe(v.w));
}

// The draw is cosine-weighted whatever the roughness, so the pdf is cos / PI and only the value
// depends on roughness.
CLOSURE_FUNC float4 OrenNayarSample(float roughness, float4 n, float4 inVector, float4* outVector, float* pdf,
                                    float4 rho, CLOSURE_RNG rng)
{
    *outVector = closureCosineHemisphere(n, rng);
    *pdf = closureSafe(fabs(dot3(n, *outVector)) / PI);
    return OrenNayarEvaluate(roughness, n, inVector, *outVector, rho);
}

CLOSURE_FUNC float LambertEvaluate(float4 n, float4 inVector, float4 outVector)
{
    (void)n;
    (void)inVector;
    (void)outVector;
    return 1.f / PI;
}

CLOSURE_INLINE_FUNC float4 LambertSample(float4 n, float4 inVector, float4* outVector, float* pdf, CLOSURE_RNG rng)
{
    (void)inVector;
    *outVector = closureCosineHemisphere(n, rng);
    *pdf = closureSafe(fabs(dot3(n, *outVector)) / PI);
    // Divided by the pdf this is 1 / cos, so the sample's weight becomes exactly 1 once the cosine
    // is multiplied in.
    return closureSplat(1.f / PI);
}

// ---- Singular closures ------------------------------------------------------------
// Their pdf is the probability 1 of the delta choice; the weight divides by
// the cosine that the path tracer multiplies in afterwards.

CLOSURE_FUNC float4 ReflectionSample(float4 n, float4 inVector, float4* outVector, float* pdf)
{
    *outVector = inVector - 2.f * dot3(n, inVector) * n;
    *pdf = 1.f;
    float c = fabs(dot3(n, *outVector));
    // A cosine of 0.5 gives weight 2. Below the threshold the weight is 0 but pdf stays 1, so a
    // pdf test alone does not detect the empty sample.
    return c >= FLT_EPSILON ? closureSplat(closureSafe(1.f / c)) : closureSplat(0.f);
}

CLOSURE_FUNC float4 RefractionSample(float ior, float4 n, float4 inVector, float4* outVector, float* pdf)
{
    // An index of 0 counts as 1, which passes the ray straight on; fresnelRefraction divides by
    // eta.
    float eta = ior == 0.f ? 1.f : ior;
    unsigned int tir = 0u;
    float t = fresnelRefraction(inVector, n, eta, outVector, &tir);
    float cosO = fabs(dot3(n, *outVector));
    // On total reflection outVector holds the mirror direction, so pdf 0 is what marks it as
    // unusable. The negated comparison also catches a NaN cosine.
    if (tir || t == 0.f || !(cosO >= 1e-6f))
    {
        *pdf = 0.f;
        return closureSplat(0.f);
    }
    *pdf = 1.f;
    // The transmittance t serves only as a test above; it is not part of this weight.
    float w = 1.f / cosO;
    return make_float4(w, w, w, 0.f);
}

// A grazing ray, which the straight pass would weight without bound, carries
// nothing.
CLOSURE_FUNC float4 TransparentSample(float4 n, float4 inVector, float4* outVector, float* pdf)
{
    *outVector = inVector;
    *pdf = 1.f;
    float c = fabs(dot3(n, *outVector));
    return c >= FLT_EPSILON ? closureSplat(closureSafe(1.f / c)) : closureSplat(0.f);
}

#endif // TARNEL_CLOSURES_DIFFUSE_H
