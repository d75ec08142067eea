#line 2 "s_Brdf.cl"
// The lobes of a closure: Lambert reflection and transmission, Oren-Nayar,
// anisotropic GGX reflection and refraction sampled through the visible
// normals, perfect mirror and refraction, the transparent pass-through
// smoothed over a tiny cone and, on the host, an isotropic volume lobe.
// inVec arrives at the surface, outVec leaves it; wo = -inVec.
#ifndef TNN_S_BRDF_CL
#define TNN_S_BRDF_CL

#ifdef CPU_IMPLEMENTATION
// The host always stores squared roughness and has the volume lobe.
#ifndef TN_USE_R_2
#define TN_USE_R_2 1
#endif
#ifndef USE_VOLUME
#define USE_VOLUME 1
#endif
#endif

#define TN_MICROFACET_ANISOTROPIC_EPS 0.002f
#define TN_MICROFACET_IOR_ILL_CONDITION_BIAS (10.f * FLT_EPSILON)
#define TN_MOLLIFICATION_COS_THETA (1.f - 5.f * FLT_EPSILON)
#define TN_MOLLIFICATION_TAN_THETA 0.0010918305552249229f

TN_INLINE float4 brdfLocal(float4 x, float4 u, float4 v, float4 n)
{
    return make_float4(dot3F4(x, u), dot3F4(x, v), dot3F4(x, n), 0.f);
}

TN_INLINE void brdfBasis(float4 n, float4* a, float4* b)
{
#ifdef CPU_IMPLEMENTATION
    getBasis(n, *a, *b);
#else
    getBasis(n, a, b);
#endif
}

// The tangent frame (a, b) about n, turned by rotation radians from the
// tangent t; rotation 0 takes the plain frame of n and ignores t.
TN_HOST_OUTLINE void getBasis1(TN_VEC_IN n, TN_VEC_IN t, float4* a, float4* b, float rotation)
{
    if (rotation == 0.f)
    {
        brdfBasis(n, a, b);
        return;
    }
    const float4 bp = normalize3(cross3(n, t));
    const float4 ap = normalize3(cross3(bp, n));
    const float c = tnCos(rotation);
    const float s = tnSin(rotation);
    *a = ap * c - bp * s;
    *b = ap * s + bp * c;
}

// ---------------------------------------------------------------------------
// GGX.

TN_INLINE float brdfSqr(float x) { return x * x; }

TN_INLINE float evalD(float ax, float ay, float4 m)
{
    if (!(m.z > 0.f)) return 0.f;
    const float z2 = m.z * m.z;
    const float t = (brdfSqr(m.x / ax) + brdfSqr(m.y / ay)) / z2;
    return 1.f / (PI * brdfSqr(1.f + t)) / (ax * ay * z2 * z2);
}

// Height-correlated Smith masking-shadowing over |wi.z| |wo.z|.
TN_INLINE float evalMaskingShadowingOverCosines(float ax, float ay, float4 wiL, float4 woL)
{
    const float bi = sqrt(brdfSqr(wiL.x * ax) + brdfSqr(wiL.y * ay) + brdfSqr(wiL.z));
    const float bo = sqrt(brdfSqr(woL.x * ax) + brdfSqr(woL.y * ay) + brdfSqr(woL.z));
    return 2.f / (bi * fabs(woL.z) + bo * fabs(wiL.z));
}

// Projected area of the visible normals seen from w (signed with w.z).
TN_INLINE float evalVndfArea(float ax, float ay, float4 w)
{
    return 0.5f * (w.z + sqrt(brdfSqr(w.x * ax) + brdfSqr(w.y * ay) + brdfSqr(w.z)));
}

// A normal of the distribution of normals visible from w.
TN_INLINE float4 sampleMfNormal(float ax, float ay, float4 w, float randU, float randV)
{
    const float4 wh = normalize3(make_float4(w.x * ax, w.y * ay, w.z, 0.f));
    const float l = wh.x * wh.x + wh.y * wh.y;
    const float4 t1 = l > 0.f ? make_float4(-wh.y, wh.x, 0.f, 0.f) / sqrt(l) : make_float4(1.f, 0.f, 0.f, 0.f);
    const float4 t2 = cross3(wh, t1);
    const float rho = sqrt(randU);
    const float phi = 2.f * PI * randV;
    const float x = rho * cos(phi);
    const float yp = rho * sin(phi);
    const float s = 0.5f * (1.f + wh.z);
    const float y = (1.f - s) * sqrt(1.f - x * x) + s * yp;
    const float4 nh = t1 * x + t2 * y + wh * sqrt(max(0.f, 1.f - x * x - y * y));
    return normalize3(make_float4(ax * nh.x, ay * nh.y, nh.z, 0.f));
}

// ---------------------------------------------------------------------------
// Fresnel.

TN_INLINE float evalFresnelG2(float cosI, float eta) { return eta * eta + cosI * cosI - 1.f; }

TN_INLINE float evalFresnelDielectricFromG(float c, float g)
{
    const float a = (g - c) / (g + c);
    const float b = (c * (g + c) - 1.f) / (c * (g - c) + 1.f);
    return 0.5f * a * a * (1.f + b * b);
}

TN_INLINE float evalFresnelDielectric(float cosI, float eta, u32* tir)
{
    if (eta == 0.f) return 1.f;
    const float c = fabs(cosI);
    const float g2 = evalFresnelG2(c, eta);
    *tir = g2 <= 0.f;
    if (*tir) return 1.f;
    const float f = evalFresnelDielectricFromG(c, sqrt(g2));
    *tir = f == 1.f;
    return f;
}

// Refracts d through the surface with normal N; eta is the index of the
// medium entered over the one left. Returns the transmittance (0 under total
// internal reflection, where outVec is the mirror direction).
TN_INLINE float fresnelRefraction(float4 d, float4 N, float eta, float4* outVec, u32* tir)
{
    float c = -dot3F4(d, N);
    if (c < 0.f)
    {
        N = -N;
        c = -c;
        eta = 1.f / eta;
    }
    const float g2 = eta * eta + c * c - 1.f;
    *tir = g2 <= 0.f;
    float t = 0.f;
    float g = 0.f;
    if (!*tir)
    {
        g = sqrt(g2);
        t = 1.f - evalFresnelDielectricFromG(c, g);
        *tir = t == 0.f;
    }
    if (*tir)
    {
        *outVec = d + N * (2.f * c);
        return 0.f;
    }
    *outVec = (d + N * (c - g)) / eta;
    return t;
}

TN_INLINE float mfAvoidOne(float ior)
{
    return ior < 1.f ? min(ior, 1.f - TN_MICROFACET_IOR_ILL_CONDITION_BIAS)
                     : max(ior, 1.f + TN_MICROFACET_IOR_ILL_CONDITION_BIAS);
}

// ---------------------------------------------------------------------------
// Microfacet lobes (values without colour, cosine or Fresnel factor).

typedef struct MfFrame
{
    float m_ax, m_ay;
    float4 m_u, m_v;
} MfFrame;

TN_INLINE MfFrame mfFrame(float roughness, float anisotropic, float4 tangent, float rotation, float4 n)
{
    MfFrame f;
#ifdef TN_USE_R_2
    const float alpha = roughness * roughness;
#else
    const float alpha = roughness;
#endif
    const float aspect = sqrt(1.f - 0.9f * anisotropic);
    f.m_ax = max(TN_MICROFACET_ANISOTROPIC_EPS, alpha / aspect);
    f.m_ay = max(TN_MICROFACET_ANISOTROPIC_EPS, alpha * aspect);
    getBasis1(n, tangent, &f.m_u, &f.m_v, rotation * 2.f * PI);
    return f;
}

// Refraction: the stored ior (0 reads as 1), inverted with the normal when
// wo lies inside, held away from 1. Returns the density terms (the pdf or
// the value share) through *value and *pdf, or 0 for both.
TN_INLINE void mfRefractionTerms(float ior, float roughness, float anisotropic, float4 tangent, float rotation,
                                 float4 n, float4 inVec, float4 outVec, float* value, float* pdf)
{
    *value = 0.f;
    *pdf = 0.f;
    const float4 wo = -inVec;
    if (ior == 0.f) ior = 1.f;
    if (dot3F4(n, wo) < 0.f)
    {
        ior = 1.f / ior;
        n = -n;
    }
    ior = mfAvoidOne(ior);
    const MfFrame f = mfFrame(roughness, anisotropic, tangent, rotation, n);
    const float4 wiL = brdfLocal(outVec, f.m_u, f.m_v, n);
    const float4 woL = brdfLocal(wo, f.m_u, f.m_v, n);
    if (!(wiL.z < 0.f && woL.z > 0.f)) return;
    float4 ht = -(wiL * ior + woL);
    if (ior < 1.f) ht = -ht;
    const float4 h = normalize3(ht);
    const float cosHO = dot3F4(h, woL);
    const float cosHI = dot3F4(h, wiL);
    // Only a facet that wo sees and wi leaves through refracts wo into wi;
    // other pairs are no refraction and carry neither value nor density.
    if (!(cosHO > 0.f && cosHI < 0.f)) return;
    u32 tir = 0;
    if (!(1.f - evalFresnelDielectric(cosHO, ior, &tir) > 0.f)) return;
    const float common = fabs(cosHI * cosHO) * ior * ior * evalD(f.m_ax, f.m_ay, h) / dot3F4(ht, ht);
    *value = evalMaskingShadowingOverCosines(f.m_ax, f.m_ay, wiL, woL) * common;
    *pdf = common / evalVndfArea(f.m_ax, f.m_ay, woL);
}

// The reflection lobe's frame, wi and wo in it, and their half vector.
typedef struct MfReflectionLocal
{
    MfFrame m_f;
    float4 m_wiL, m_woL, m_m;
} MfReflectionLocal;

TN_INLINE MfReflectionLocal mfReflectionLocal(float roughness, float anisotropic, float4 tangent, float rotation,
                                              float4 n, float4 inVec, float4 outVec)
{
    MfReflectionLocal l;
    l.m_f = mfFrame(roughness, anisotropic, tangent, rotation, n);
    l.m_wiL = brdfLocal(outVec, l.m_f.m_u, l.m_f.m_v, n);
    l.m_woL = brdfLocal(-inVec, l.m_f.m_u, l.m_f.m_v, n);
    l.m_m = normalize3(l.m_wiL + l.m_woL);
    return l;
}

// The reflection density with the distribution's value d at the half vector.
TN_INLINE float mfReflectionPdf(const MfReflectionLocal* l, float d)
{
    // Seen from below the lobe shows no visible normals: no density (and no
    // 0 / 0 where the projected area vanishes).
    const float area = evalVndfArea(l->m_f.m_ax, l->m_f.m_ay, l->m_woL);
    return area > 0.f ? 0.25f * d / area : 0.f;
}

TN_INLINE float mfEvaluate(int isRefraction, float ior, float roughness, float anisotropic, float4 tangent,
                           float rotation, float4 n, float4 inVec, float4 outVec)
{
    if (isRefraction)
    {
        float value, pdf;
        mfRefractionTerms(ior, roughness, anisotropic, tangent, rotation, n, inVec, outVec, &value, &pdf);
        return value;
    }
    const MfReflectionLocal l = mfReflectionLocal(roughness, anisotropic, tangent, rotation, n, inVec, outVec);
    return 0.25f * evalMaskingShadowingOverCosines(l.m_f.m_ax, l.m_f.m_ay, l.m_wiL, l.m_woL) *
           evalD(l.m_f.m_ax, l.m_f.m_ay, l.m_m);
}

TN_HOST_OUTLINE float mfGetPdf(int isRefraction, float ior, float roughness, float anisotropic, TN_VEC_IN tangent,
                               float rotation, TN_VEC_IN n, TN_VEC_IN inVec, TN_VEC_IN outVec)
{
    if (isRefraction)
    {
        float value, pdf;
        mfRefractionTerms(ior, roughness, anisotropic, tangent, rotation, n, inVec, outVec, &value, &pdf);
        return pdf;
    }
    const MfReflectionLocal l = mfReflectionLocal(roughness, anisotropic, tangent, rotation, n, inVec, outVec);
    return mfReflectionPdf(&l, evalD(l.m_f.m_ax, l.m_f.m_ay, l.m_m));
}

// mfEvaluate's and mfGetPdf's reflection results at once, from one frame and
// one evaluation of the distribution.
TN_INLINE void mfReflectionTerms(float roughness, float anisotropic, float4 tangent, float rotation, float4 n,
                                 float4 inVec, float4 outVec, float* value, float* pdf)
{
    const MfReflectionLocal l = mfReflectionLocal(roughness, anisotropic, tangent, rotation, n, inVec, outVec);
    const float d = evalD(l.m_f.m_ax, l.m_f.m_ay, l.m_m);
    *value = 0.25f * evalMaskingShadowingOverCosines(l.m_f.m_ax, l.m_f.m_ay, l.m_wiL, l.m_woL) * d;
    *pdf = mfReflectionPdf(&l, d);
}

// Draws outVec through the visible normals from wo. Returns the lobe value
// f and its pdf; a refraction under total internal reflection gives pdf 0
// and leaves outVec unwritten.
TN_HOST_OUTLINE float mfSample(int isRefraction, float ior, float roughness, float anisotropic, TN_VEC_IN tangent,
                               float rotation, TN_VEC_IN nArg, TN_VEC_IN inVec, float4* outVec, float* pdf, float r0,
                               float r1)
{
    float4 n = nArg;
    const MfFrame f = mfFrame(roughness, anisotropic, tangent, rotation, n);
    float4 woL = brdfLocal(-inVec, f.m_u, f.m_v, n);
    const float c = woL.z == 0.f ? FLT_EPSILON : woL.z;
    if (ior == 0.f) ior = 1.f;
    if (!(c > 0.f))
    {
        ior = 1.f / ior;
        woL.z = -woL.z;
        n = -n;
    }
    const float4 m = sampleMfNormal(f.m_ax, f.m_ay, woL, r0, r1);
    const float area = evalVndfArea(f.m_ax, f.m_ay, woL);
    if (isRefraction)
    {
        ior = mfAvoidOne(ior);
        const float4 M = f.m_u * m.x + f.m_v * m.y + n * m.z;
        float4 wi;
        u32 tir = 0;
        fresnelRefraction(inVec, M, ior, &wi, &tir);
        if (tir)
        {
            *pdf = 0.f;
            return 0.f;
        }
        *outVec = wi;
        const float4 wiL = brdfLocal(wi, f.m_u, f.m_v, n);
        const float cosHO = fabs(dot3F4(woL, m));
        const float cosHI = fabs(dot3F4(wiL, m));
        const float4 ht = -(wiL * ior + woL);
        *pdf = cosHI * cosHO * ior * ior * evalD(f.m_ax, f.m_ay, m) / dot3F4(ht, ht) / area;
        return evalMaskingShadowingOverCosines(f.m_ax, f.m_ay, wiL, woL) * area * *pdf;
    }
    const float4 wiL = m * (2.f * dot3F4(m, woL)) - woL;
    *outVec = f.m_u * wiL.x + f.m_v * wiL.y + n * wiL.z;
    *pdf = 0.25f * evalD(f.m_ax, f.m_ay, m) / area;
    return evalMaskingShadowingOverCosines(f.m_ax, f.m_ay, wiL, woL) * area * *pdf;
}

// ---------------------------------------------------------------------------
// Oren-Nayar with interreflection; rho is the closure colour.

TN_INLINE float4 OrenNayarEvaluate(float roughness, float4 n, float4 inVec, float4 outVec, float4 rho)
{
    const float s = roughness * roughness;
    const float4 N = normalize3(n);
    const float4 V = normalize3(-inVec);
    const float4 L = normalize3(outVec);
    const float nv = dot3F4(N, V);
    const float nl = dot3F4(N, L);
    const float tv = tnAcos(min(fabs(nv), 1.f));
    const float tl = tnAcos(min(fabs(nl), 1.f));
    const float A = max(tv, tl);
    const float B = min(tv, tl);
    const float gamma = dot3F4(V - N * nv, L - N * nl);
    const float k = s / (s + 0.09f);
    const float c1 = 1.f - 0.5f * s / (s + 0.33f);
    const float b2p = 2.f * B / PI;
    const float c2 = gamma >= 0.f ? 0.45f * k * tnSin(A) : 0.45f * k * (tnSin(A) - b2p * b2p * b2p);
    const float c3 = 0.125f * k * brdfSqr(4.f * A * B / (PI * PI));
    const float l1 = c1 + gamma * c2 * tnTan(B) + (1.f - fabs(gamma)) * c3 * tnTan((A + B) * 0.5f);
    const float l2 = 0.17f * s / (s + 0.13f) * (1.f - gamma * b2p * b2p);
    return (make_float4(l1, l1, l1, l1) + rho * l2) / PI;
}

// ---------------------------------------------------------------------------
// Transparent lobe: uniform over the cone of cos TN_MOLLIFICATION_COS_THETA
// about the continuing direction.

TN_INLINE float MollificationPdf(float4 outVec, float4 deltaDir)
{
    return dot3F4(outVec, deltaDir) >= TN_MOLLIFICATION_COS_THETA
               ? 1.f / (2.f * PI * (1.f - TN_MOLLIFICATION_COS_THETA))
               : 0.f;
}

TN_INLINE float MollificationBxdf_x_cosTheta(float4 outVec, float4 deltaDir) { return MollificationPdf(outVec, deltaDir); }

// Every direction drawn lies strictly inside the cone (factor 0.75).
TN_INLINE float4 MollificationSample(float4 deltaDir, float2 xi, float* pdf)
{
    const float rho = sqrt(xi.x);
    const float th = 2.f * PI * xi.y;
    float4 u, v;
    brdfBasis(deltaDir, &u, &v);
    const float4 dir =
        normalize3((u * tnCos(th) + v * tnSin(th)) * (0.75f * TN_MOLLIFICATION_TAN_THETA * rho) + deltaDir);
    *pdf = 1.f / (2.f * PI * (1.f - TN_MOLLIFICATION_COS_THETA));
    return dir;
}

// ---------------------------------------------------------------------------
// Per-closure dispatch.

// The microfacet fields of a closure (roughness, anisotropy, rotation and
// the tangent) as the lobes that use them read them.
#define BRDF_MF_FIELDS(closure)                                                \
    const ClosureMicrofacetParams mf = (closure)->m_params.m_microfacet;       \
    const float r = loadHalf(mf.m_roughness);                                  \
    const float aniso = loadHalf(mf.m_anisotropic);                            \
    const float rot = loadHalf(mf.m_rotation);                                 \
    const float4 t = decodeDir32(mf.m_tangents)

// The cosine-weighted draw about N, with its density, taken in line at every
// call: the host's path loop and the device's BSDF sampling draw it once per
// diffuse bounce.
TN_FORCE_INLINE float4 brdfCosineSample(float4 N, float xi0, float xi1, float* pdf)
{
    float4 t, b;
    brdfBasis(N, &t, &b);
    const float2 d = getRandomUnitDiskImpl(xi0, xi1);
    const float z = sqrt(fabs(1.f - d.x * d.x - d.y * d.y));
    const float4 dir = normalize3(t * d.x + b * d.y + N * z);
    *pdf = max(0.f, dot3F4(dir, N)) / PI;
    return dir;
}

TN_INLINE bool brdfSameSide(float4 n, float4 inVec, float4 outVec)
{
    return -dot3F4(n, inVec) * dot3F4(n, outVec) > 0.f;
}

TN_INLINE float brdfDefaultPdf(float4 n, float4 inVec, float4 outVec)
{
    return brdfSameSide(n, inVec, outVec) ? fabs(dot3F4(outVec, n)) / PI : 0.f;
}

// The closure's value times |cos| (its colour included).
TN_HOST_OUTLINE float4 brdfEval(TN_CLOSURES const ClosureParams* params, TN_VEC_IN inVec, TN_VEC_IN outVec)
{
    const float4 c = getCoeffG(params);
    const float4 n = getNG(params);
    const float cosOut = fabs(dot3F4(n, outVec));
    const bool same = brdfSameSide(n, inVec, outVec);
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    // The microfacet fields are decoded only by the lobes that read them.
    switch (params->m_type)
    {
    case NODE_CLOSURE_DIFFUSE:
        return same ? c * (cosOut / PI) : zero;
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
        return same ? zero : c * (cosOut / PI);
    case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
        return same ? c * OrenNayarEvaluate(loadHalf(params->m_params.m_diffuse.m_roughness), n, inVec, outVec, c) *
                          cosOut
                    : zero;
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
    case NODE_CLOSURE_REFLECTION:
    {
        BRDF_MF_FIELDS(params);
        return c * (mfEvaluate(0, 1.f, r, aniso, t, rot, n, inVec, outVec) * cosOut);
    }
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    case NODE_CLOSURE_REFRACTION:
    {
        if (same) return zero;
        BRDF_MF_FIELDS(params);
        return c * (mfEvaluate(1, loadHalf(mf.m_ior), r, aniso, t, rot, n, inVec, outVec) * cosOut);
    }
    case NODE_CLOSURE_TRANSPARENT:
        return c * MollificationBxdf_x_cosTheta(outVec, inVec);
#ifdef USE_VOLUME
    case NODE_CLOSURE_VOLUME:
    {
        const float v = 1.f / (4.f * PI);
        return make_float4(v, v, v, 0.f);
    }
#endif
    default:
        return zero;
    }
}

// A direction for the closure, with its pdf (0: failure, 1: a perfectly
// specular choice). ng is the geometric normal of the hit. *pushedOut tells
// whether a reflection lobe's draw crossed the geometric surface and was
// moved back above it (the pdf is then the unmoved direction's). Callers
// use brdfSampleDraw below.
TN_HOST_OUTLINE float4 brdfSampleDrawAny(TN_CLOSURES const ClosureParams* params, TN_VEC_IN inVec, TN_VEC_IN ng,
                                         float xi0, float xi1, float* pdfOut, bool* pushedOut)
{
    *pdfOut = 0.f;
    *pushedOut = false;
    const float4 n = getNG(params);
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    // The normal on the side the ray arrives from.
    const float4 nIn = dot3F4(n, -inVec) > 0.f ? n : -n;
    switch (params->m_type)
    {
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
        return brdfCosineSample(-nIn, xi0, xi1, pdfOut);
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
    {
        BRDF_MF_FIELDS(params);
        float4 dir = zero;
        mfSample(0, 1.f, r, aniso, t, rot, n, inVec, &dir, pdfOut, xi0, xi1);
        // A direction across the geometric surface from the arriving ray is
        // pushed back to 0.1 above it.
        if (dot3F4(ng, -inVec) * dot3F4(ng, dir) < 0.f)
        {
            const float sg = dot3F4(ng, n) > 0.f ? 1.f : -1.f;
            const float a = sg * dot3F4(ng, dir);
            dir = dir - ng * (sg * (a - 0.1f));
            *pushedOut = true;
        }
        return dir;
    }
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    {
        BRDF_MF_FIELDS(params);
        float4 dir = zero;
        mfSample(1, loadHalf(mf.m_ior), r, aniso, t, rot, n, inVec, &dir, pdfOut, xi0, xi1);
        return dir;
    }
    case NODE_CLOSURE_REFLECTION:
        *pdfOut = 1.f;
        return inVec - n * (2.f * dot3F4(n, inVec));
    case NODE_CLOSURE_REFRACTION:
    {
        float4 dir;
        u32 tir = 0;
        fresnelRefraction(inVec, n, loadHalf(params->m_params.m_refraction.m_ior), &dir, &tir);
        *pdfOut = tir ? 0.f : 1.f;
        return normalize3(dir);
    }
    case NODE_CLOSURE_TRANSPARENT:
        return MollificationSample(inVec, make_float2(xi0, xi1), pdfOut);
#ifdef USE_VOLUME
    case NODE_CLOSURE_VOLUME:
        *pdfOut = 1.f / (4.f * PI);
        return getRandomSphericalVectorImpl(make_float2(xi0, xi1));
#endif
    default:
        return brdfCosineSample(nIn, xi0, xi1, pdfOut);
    }
}

// Host-only trailing arguments of the list operations below: the closures'
// normals as the caller decoded them once for the hit (normals[i] is
// getNG(&params[i]); null: each user decodes its own), and for one closure
// the address of its decoded normal.
#ifdef CPU_IMPLEMENTATION
#define TN_HOST_NORMALS_PARAM , const float4* normals = nullptr
#define TN_HOST_NORMALS_ARG , normals
#define TN_HOST_NORMAL_PARAM , const float4* normal = nullptr
#define TN_HOST_NORMAL_AT(i) , normals ? &normals[i] : nullptr
#else
#define TN_HOST_NORMALS_PARAM
#define TN_HOST_NORMALS_ARG
#define TN_HOST_NORMAL_PARAM
#define TN_HOST_NORMAL_AT(i)
#endif

// brdfSampleDrawAny's draw; the host draws Lambert reflection, the most
// common lobe, here.
TN_HOST_OUTLINE float4 brdfSampleDraw(TN_CLOSURES const ClosureParams* params, TN_VEC_IN inVec, TN_VEC_IN ng,
                                      float xi0, float xi1, float* pdfOut, bool* pushedOut TN_HOST_NORMAL_PARAM)
{
#ifdef CPU_IMPLEMENTATION
    if (params->m_type == NODE_CLOSURE_DIFFUSE)
    {
        *pdfOut = 0.f;
        *pushedOut = false;
        const float4 n = normal ? *normal : getNG(params);
        return brdfCosineSample(dot3F4(n, -inVec) > 0.f ? n : -n, xi0, xi1, pdfOut);
    }
#endif
    return brdfSampleDrawAny(params, inVec, ng, xi0, xi1, pdfOut, pushedOut);
}

TN_INLINE float4 brdfSample(TN_CLOSURES const ClosureParams* params, TN_VEC_IN inVec, TN_VEC_IN ng, float xi0,
                            float xi1, float* pdfOut)
{
    bool pushed = false;
    return brdfSampleDraw(params, inVec, ng, xi0, xi1, pdfOut, &pushed);
}

TN_INLINE float brdfGetPdf(TN_CLOSURES const ClosureParams* params, float4 inVec, float4 outVec)
{
    const float4 n = getNG(params);
    const bool same = brdfSameSide(n, inVec, outVec);
    switch (params->m_type)
    {
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
        return same ? 0.f : fabs(dot3F4(outVec, n)) / PI;
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
    {
        BRDF_MF_FIELDS(params);
        return mfGetPdf(0, 1.f, r, aniso, t, rot, n, inVec, outVec);
    }
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    {
        if (same) return 0.f;
        BRDF_MF_FIELDS(params);
        return mfGetPdf(1, loadHalf(mf.m_ior), r, aniso, t, rot, n, inVec, outVec);
    }
    case NODE_CLOSURE_REFLECTION:
    case NODE_CLOSURE_REFRACTION:
        return 0.f;
    case NODE_CLOSURE_TRANSPARENT:
        return MollificationPdf(outVec, inVec);
#ifdef USE_VOLUME
    case NODE_CLOSURE_VOLUME:
        return 1.f / (4.f * PI);
#endif
    default:
        return brdfDefaultPdf(n, inVec, outVec);
    }
}

// The Lambert lobes' value and density: reflection (reflect) on the side
// inVec arrives from, transmission across; cosOut = |n . outVec|.
TN_FORCE_INLINE float4 brdfEvalPdfLambert(TN_CLOSURES const ClosureParams* params, bool reflect, bool same,
                                          float cosOut, float* pdfOut)
{
    if (same != reflect)
    {
        *pdfOut = 0.f;
        return make_float4(0.f, 0.f, 0.f, 0.f);
    }
    const float k = cosOut / PI;
    *pdfOut = k;
    return getCoeffG(params) * k;
}

// brdfEval's value and brdfGetPdf's density of one closure together, from
// one decoding of its normal and the quantities both read (the cosine, the
// microfacet frame and distribution).
TN_INLINE float4 brdfEvalPdf(TN_CLOSURES const ClosureParams* params, TN_VEC_IN inVec, TN_VEC_IN outVec, float* pdfOut)
{
    *pdfOut = 0.f;
    const float4 n = getNG(params);
    const float cosOut = fabs(dot3F4(n, outVec));
    const bool same = brdfSameSide(n, inVec, outVec);
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    switch (params->m_type)
    {
    case NODE_CLOSURE_DIFFUSE:
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
        return brdfEvalPdfLambert(params, params->m_type == NODE_CLOSURE_DIFFUSE, same, cosOut, pdfOut);
    case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
    {
        if (!same) return zero;
        *pdfOut = cosOut / PI;
        const float4 c = getCoeffG(params);
        return c * OrenNayarEvaluate(loadHalf(params->m_params.m_diffuse.m_roughness), n, inVec, outVec, c) * cosOut;
    }
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_BECKMANN:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
    {
        BRDF_MF_FIELDS(params);
        float value;
        mfReflectionTerms(r, aniso, t, rot, n, inVec, outVec, &value, pdfOut);
        return getCoeffG(params) * (value * cosOut);
    }
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
    {
        if (same) return zero;
        BRDF_MF_FIELDS(params);
        float value;
        mfRefractionTerms(loadHalf(mf.m_ior), r, aniso, t, rot, n, inVec, outVec, &value, pdfOut);
        return getCoeffG(params) * (value * cosOut);
    }
    case NODE_CLOSURE_REFLECTION:
    case NODE_CLOSURE_REFRACTION:
    case NODE_CLOSURE_TRANSPARENT:
#ifdef USE_VOLUME
    case NODE_CLOSURE_VOLUME:
#endif
        // Perfectly specular lobes have no density; the others' values are
        // cheap or constant.
        *pdfOut = brdfGetPdf(params, inVec, outVec);
        return brdfEval(params, inVec, outVec);
    default:
        *pdfOut = same ? cosOut / PI : 0.f;
        return zero;
    }
}

// ---- Operations on the closure list of a hit ----
// A list holds nClosures records; the per-closure results (fcos) are one
// float4 per closure in list order, value x |cos| in xyz and the closure
// type in w. On devices the fcos slice lives in local memory.

TN_INLINE bool brdf_IsReflection(u32 t)
{
    return t == NODE_CLOSURE_DIFFUSE || t == NODE_CLOSURE_DIFFUSE_OREN_NAYAR || t == NODE_CLOSURE_MICROFACET ||
           t == NODE_CLOSURE_MICROFACET_BECKMANN || t == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION ||
           t == NODE_CLOSURE_REFLECTION || t == NODE_CLOSURE_WARD || t == NODE_CLOSURE_PHONG;
}
TN_INLINE bool brdf_IsTransmission(u32 t) { return !brdf_IsReflection(t); }
TN_INLINE bool brdf_IsTransparent(u32 t) { return t == NODE_CLOSURE_TRANSPARENT; }
TN_INLINE bool brdf_IsDiffuse(u32 t)
{
    return t == NODE_CLOSURE_DIFFUSE || t == NODE_CLOSURE_DIFFUSE_REFRACTION || t == NODE_CLOSURE_DIFFUSE_OREN_NAYAR;
}
TN_INLINE bool brdf_IsSpecular(u32 t) { return !brdf_IsDiffuse(t); }
TN_INLINE bool brdf_IsMicrofacetClosure(u32 t)
{
    return t >= NODE_CLOSURE_MICROFACET && t <= NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION;
}

TN_INLINE u32 brdf_getRayFlag(u32 t)
{
    switch (t)
    {
    case NODE_CLOSURE_TRANSPARENT:
    case NODE_CLOSURE_MICROFACET_REFRACTION:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION:
        return XF_VISIBLE_SPECULAR_TRANSMISSION;
    case NODE_CLOSURE_MICROFACET:
    case NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION:
        return XF_VISIBLE_SPECULAR_REFLECTION;
    case NODE_CLOSURE_DIFFUSE:
    case NODE_CLOSURE_DIFFUSE_OREN_NAYAR:
        return XF_VISIBLE_DIFFUSE_REFLECTION;
    case NODE_CLOSURE_DIFFUSE_REFRACTION:
        return XF_VISIBLE_DIFFUSE_TRANSMISSION;
    case NODE_CLOSURE_VOLUME:
        return XF_VISIBLE_VOLUME;
    default:
        return 0u;
    }
}

TN_INLINE float4 brdfWithType(float4 v, u32 type)
{
    v.w = (float)type;
    return v;
}

TN_INLINE void brdfEvalEach(TN_CLOSURES const ClosureParams* params, int nClosures, float4 inVec, float4 outVec,
                            LOCAL float4* fcosOut)
{
    for (int i = 0; i < nClosures; ++i)
        fcosOut[i] = brdfWithType(brdfEval(&params[i], inVec, outVec), params[i].m_type);
}

TN_INLINE float4 brdfEvalAll(TN_CLOSURES const ClosureParams* params, int nClosures, float4 inVec, float4 outVec)
{
    float4 sum = make_float4(0.f, 0.f, 0.f, 0.f);
    for (int i = 0; i < nClosures; ++i)
        sum += brdfEval(&params[i], inVec, outVec);
    return sum;
}

// The mixture density: perfectly specular closures add 0 (brdfGetPdf).
TN_HOST_OUTLINE void brdfGetPdfAll(TN_CLOSURES const ClosureParams* params, int nClosures, TN_VEC_IN inVec,
                                   TN_VEC_IN outVec, float* pdfOut)
{
    float pdf = 0.f;
    for (int i = 0; i < nClosures; ++i)
    {
        const float w = loadHalf(params[i].m_pdf);
        if (w != 0.f)
            pdf += w * brdfGetPdf(&params[i], inVec, outVec);
    }
    *pdfOut = pdf;
}

#ifdef CPU_IMPLEMENTATION
// brdfEvalPdf of one closure, out of line: the host's list pass below
// evaluates Lambert reflection, the most common lobe, in its own code.
__attribute__((noinline)) inline float4 brdfEvalPdfOutOfLine(const ClosureParams* params, const float4& inVec,
                                                             const float4& outVec, float* pdfOut)
{
    return brdfEvalPdf(params, inVec, outVec, pdfOut);
}
#endif

// brdfEvalEach and brdfGetPdfAll in one pass over the list.
TN_HOST_OUTLINE void brdfEvalEachPdfAll(TN_CLOSURES const ClosureParams* params, int nClosures, TN_VEC_IN inVec,
                                        TN_VEC_IN outVec, LOCAL float4* fcosOut, float* pdfOut TN_HOST_NORMALS_PARAM)
{
    float pdf = 0.f;
    for (int i = 0; i < nClosures; ++i)
    {
        float p;
#ifdef CPU_IMPLEMENTATION
        float4 f;
        if (params[i].m_type == NODE_CLOSURE_DIFFUSE)
        {
            const float4 n = normals ? normals[i] : getNG(&params[i]);
            f = brdfEvalPdfLambert(&params[i], true, brdfSameSide(n, inVec, outVec), fabs(dot3F4(n, outVec)), &p);
        }
        else
            f = brdfEvalPdfOutOfLine(&params[i], inVec, outVec, &p);
        fcosOut[i] = brdfWithType(f, params[i].m_type);
#else
        fcosOut[i] = brdfWithType(brdfEvalPdf(&params[i], inVec, outVec, &p), params[i].m_type);
#endif
        const float w = loadHalf(params[i].m_pdf);
        if (w != 0.f)
            pdf += w * p;
    }
    *pdfOut = pdf;
}

// Chooses one closure by xi2 against the selection probabilities, samples
// it and weights the direction against the whole list. A perfectly specular
// choice gives pdf 1 and its colour in fOut[0]. A draw moved back across the
// geometric surface has no density of its own: it fails (pdf 0) unevaluated.
TN_INLINE float4 brdfSampleEach(TN_CLOSURES const ClosureParams* params, int nClosures, float4 inVec, float4 ng, float xi0,
                                float xi1, float xi2, float* pdfOut, LOCAL float4* fOut, u32* typeOut, u32* indexOut,
                                bool debug TN_HOST_NORMALS_PARAM)
{
    (void)debug;
    float4 outVec = make_float4(0.f, 1.f, 0.f, 0.f);
    float ipdf = -1.f;
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    for (int i = 0; i < nClosures; ++i)
        fOut[i] = zero;
    if (nClosures <= 0)
    {
        *pdfOut = 0.f;
        return outVec;
    }
    int chosen = nClosures - 1;
    for (int i = 0; i < nClosures; ++i)
    {
        const float w = loadHalf(params[i].m_pdf);
        if (xi2 <= w || i == nClosures - 1)
        {
            chosen = i;
            break;
        }
        xi2 -= w;
    }
    TN_CLOSURES const ClosureParams* c = &params[chosen];
    bool pushed = false;
    outVec = brdfSampleDraw(c, inVec, ng, xi0, xi1, &ipdf, &pushed TN_HOST_NORMAL_AT(chosen));
    *typeOut = c->m_type;
    *indexOut = (u32)chosen;
    if (pushed) ipdf = 0.f;
    if (ipdf == 0.f)
    {
        *pdfOut = 0.f;
        fOut[0] = zero;
        return zero;
    }
    outVec = normalize3(outVec);
    if (ipdf != 1.f)
    {
        brdfEvalEachPdfAll(params, nClosures, inVec, outVec, fOut, pdfOut TN_HOST_NORMALS_ARG);
    }
    else
    {
        *pdfOut = 1.f;
        fOut[0] = brdfWithType(getCoeffG(c), c->m_type);
    }
    return outVec;
}

#ifndef CPU_IMPLEMENTATION
// brdfEvalEachPdfAll for a list of one Lambert reflection closure c, the list
// of most hits, with the closure's normal n decoded: the same value (in
// fOut[0]) and mixture density.
TN_INLINE void brdfEvalPdfLambertOnly(TN_CLOSURES const ClosureParams* c, float4 n, float4 inVec, float4 outVec,
                                      LOCAL float4* fOut, float* pdfOut)
{
    float p;
    fOut[0] = brdfWithType(brdfEvalPdfLambert(c, true, brdfSameSide(n, inVec, outVec), fabs(dot3F4(n, outVec)), &p),
                           NODE_CLOSURE_DIFFUSE);
    float pdf = 0.f;
    const float w = loadHalf(c->m_pdf);
    if (w != 0.f)
        pdf += w * p;
    *pdfOut = pdf;
}

// brdfSampleEach for a list of one Lambert reflection closure c, the list of
// most hits: the same draw, value and density, with the closure's normal
// decoded once for both and no selection (one closure is always chosen).
TN_INLINE float4 brdfSampleLambertOnly(TN_CLOSURES const ClosureParams* c, float4 inVec, float xi0, float xi1,
                                       float* pdfOut, LOCAL float4* fOut)
{
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    const float4 n = getNG(c);
    float ipdf = -1.f;
    float4 outVec = brdfCosineSample(dot3F4(n, -inVec) > 0.f ? n : -n, xi0, xi1, &ipdf);
    if (ipdf == 0.f)
    {
        *pdfOut = 0.f;
        fOut[0] = zero;
        return zero;
    }
    outVec = normalize3(outVec);
    if (ipdf == 1.f)
    {
        *pdfOut = 1.f;
        fOut[0] = brdfWithType(getCoeffG(c), NODE_CLOSURE_DIFFUSE);
        return outVec;
    }
    brdfEvalPdfLambertOnly(c, n, inVec, outVec, fOut, pdfOut);
    return outVec;
}
#endif

// Whether brdfFlipNormal leaves a lobe of type t as it is: refractive and
// diffuse-transmission lobes keep their normal.
TN_INLINE bool brdfKeepsNormal(u32 t)
{
    return t == NODE_CLOSURE_MICROFACET_REFRACTION || t == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION ||
           t == NODE_CLOSURE_TRANSPARENT || t == NODE_CLOSURE_DIFFUSE_REFRACTION;
}

// Whether normal n faces away from the side inVec arrives from, as seen
// against the geometric normal ng.
TN_INLINE bool brdfFacesAway(float4 n, float4 inVec, float4 ng) { return dot3F4(n, ng) * -dot3F4(inVec, ng) <= 0.f; }

// Roughens glossy lobes after diffuse bounces and turns every normal to the
// side the ray arrives from (refractive and diffuse-transmission lobes keep
// theirs).
TN_INLINE void brdfFlipNormal(TN_CLOSURES ClosureParams* params, int nClosures, float4 inVec, float4 ng, u32 rayDepth)
{
    const u32 d = RayDepthGetDepthReflectionDiffuse(rayDepth);
    for (int i = 0; i < nClosures; ++i)
    {
        TN_CLOSURES ClosureParams* c = &params[i];
        const u32 t = c->m_type;
        if (brdfKeepsNormal(t))
            continue;
        if (brdf_IsMicrofacetClosure(t) && d != 0u)
        {
            const float r = max(0.75f, loadHalf(c->m_params.m_microfacet.m_roughness));
            float smooth = 1.f;
            for (u32 k = 0; k < d && smooth > 0.f; ++k)
                smooth *= 1.f - r;
            TN_CLOSURE_STORE_HALF(1.f - smooth, &c->m_params.m_microfacet.m_roughness);
        }
        const float4 n = getNG(c);
        if (brdfFacesAway(n, inVec, ng))
            setNG(c, -n);
    }
}

// Zeroes (keeping the type) reflection entries whose directions lie on
// opposite sides of normal and transmission entries on the same side.
TN_HOST_OUTLINE void brdf_clampFcos(int nClosures, TN_VEC_IN inVec, TN_VEC_IN outVec, TN_VEC_IN normal,
                                    LOCAL float4* fcosInOut)
{
    const float cosI = dot3F4(normal, inVec);
    const float cosO = dot3F4(normal, outVec);
    for (int i = 0; i < nClosures; ++i)
    {
        const float w = fcosInOut[i].w;
        const float s = brdf_IsReflection((u32)w) ? 1.f : -1.f;
        if (s * cosI * cosO > 0.f)
            fcosInOut[i] = make_float4(0.f, 0.f, 0.f, w);
    }
}

TN_INLINE void blockLightContribution(LOCAL float4* fcosInOut, int nClosures, u32 lightFlag)
{
    for (int i = 0; i < nClosures; ++i)
    {
        const float w = fcosInOut[i].w;
        if ((brdf_getRayFlag((u32)w) & lightFlag) == 0u)
            fcosInOut[i] = make_float4(0.f, 0.f, 0.f, w);
    }
}

TN_INLINE void passthroughContribution(float4 throughput, TN_CLOSURES const ClosureParams* closures, int nClosures,
                                       bool* hasNonPassthroughClosure, float4* contribution)
{
    for (int i = 0; i < nClosures; ++i)
    {
        if (closures[i].m_type == NODE_CLOSURE_PASSTHROUGH)
        {
            const float4 c = getCoeffG(&closures[i]);
            contribution->x += c.x * throughput.x;
            contribution->y += c.y * throughput.y;
            contribution->z += c.z * throughput.z;
        }
        else
            *hasNonPassthroughClosure = true;
    }
}

TN_INLINE bool containClosure(TN_CLOSURES const ClosureParams* closures, int nClosures, int closureType)
{
    for (int i = 0; i < nClosures; ++i)
        if ((int)closures[i].m_type == closureType)
            return true;
    return false;
}

TN_INLINE bool canEarlyTerminate(TN_CLOSURES const ClosureParams* closures, int nClosures)
{
    for (int i = 0; i < nClosures; ++i)
        if (closures[i].m_type != NODE_CLOSURE_EMISSIVE && closures[i].m_type != NODE_CLOSURE_PASSTHROUGH)
            return false;
    return true;
}

// A shadow-catcher surface: one white transparent closure; the list needs
// room for two records.
TN_INLINE void makeSurfaceTransparent(TN_CLOSURES ClosureParams* closures, float4 normal)
{
    closures[0].m_type = (u8)NODE_CLOSURE_TRANSPARENT;
    TN_CLOSURE_STORE_HALF(1.f, &closures[0].m_pdf);
    closures[0].m_coeffxyz = encodeRgb(make_float4(1.f, 1.f, 1.f, 0.f));
    closures[0].m_n = encodeDir32(normal);
    closures[0].m_nClosures = 1;
    closures[1].m_type = (u8)NODE_CLOSURE_END;
}

TN_INLINE float brdfGetRoughness(TN_CLOSURES const ClosureParams* closure)
{
    const u32 t = closure->m_type;
    if (t == NODE_CLOSURE_MICROFACET || t == NODE_CLOSURE_MICROFACET_REFRACTION)
        return loadHalf(closure->m_params.m_microfacet.m_roughness);
    return brdf_IsDiffuse(t) ? 1.f : 0.f;
}

// Roughness averaged with the mean colour of each closure as weight.
TN_INLINE float brdfGetAvgRoughness(TN_CLOSURES const ClosureParams* closures, int nClosures)
{
    // One diffuse closure averages to its own roughness, 1, whatever its
    // colour (as a black list does): its colour is not decoded.
    if (nClosures == 1 && brdf_IsDiffuse(closures[0].m_type)) return 1.f;
    float sumW = 0.f;
    float sum = 0.f;
#ifdef MAX_CLOSURES
    nClosures = min(nClosures, (int)MAX_CLOSURES);
#endif
    for (int i = 0; i < nClosures; ++i)
    {
        const float4 c = getCoeffG(&closures[i]);
        const float w = (c.x + c.y + c.z) / 3.f;
        sumW += w;
        sum += brdfGetRoughness(&closures[i]) * w;
    }
    return sumW <= FLT_EPSILON ? 1.f : sum / sumW;
}

// Damps a path that turns sharper after a rough vertex; k = 0 disables it.
TN_INLINE float brdfSuppressionWeight(float prevRoughness, float curRoughness, float causticsReduction)
{
    if (causticsReduction == 0.f)
        return 1.f;
    // A path that does not turn sharper keeps its weight: pow(1, k) is 1 for
    // every k, without the call.
    const float base = 1.f - clamp(prevRoughness - curRoughness, 0.f, 1.f);
    if (base == 1.f)
        return 1.f;
    return pow(base, causticsReduction);
}

TN_HOST_OUTLINE void brdfSuppression(LOCAL float4* fcosInOut, TN_CLOSURES const ClosureParams* closures, int nClosures,
                                     float prevRoughness, float causticsReduction)
{
    if (causticsReduction == 0.f) return;
    for (int i = 0; i < nClosures; ++i)
    {
        // A weight of 1 leaves the values as they are.
        const float k = brdfSuppressionWeight(prevRoughness, brdfGetRoughness(&closures[i]), causticsReduction);
        if (k == 1.f) continue;
        fcosInOut[i].x *= k;
        fcosInOut[i].y *= k;
        fcosInOut[i].z *= k;
    }
}

// Connections to directional lights: drop the near-delta lobes.
TN_INLINE void suppressSpikyFCos(LOCAL float4* fcosInOut, TN_CLOSURES const ClosureParams* closures, int nClosures)
{
    for (int i = 0; i < nClosures; ++i)
    {
        const u32 t = closures[i].m_type;
        const bool spiky = t == NODE_CLOSURE_TRANSPARENT ||
                           ((t == NODE_CLOSURE_MICROFACET || t == NODE_CLOSURE_MICROFACET_REFRACTION) &&
                            loadHalf(closures[i].m_params.m_microfacet.m_roughness) < TN_MICROFACET_ANISOTROPIC_EPS);
        if (spiky)
            fcosInOut[i] = make_float4(0.f, 0.f, 0.f, fcosInOut[i].w);
    }
}

#ifdef CPU_IMPLEMENTATION
// Cosine-weighted about up, for the host material utilities.
inline float4 getRandomHemiSphericalCosWeighted(const float4& up, const float* xi)
{
    return getRandomHemiSphericalCosWeightedImpl(up, make_float2(xi[0], xi[1]));
}
#endif

#endif
