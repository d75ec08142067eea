#ifndef TARNEL_CLKERNELS_CLOSUREDISPATCH_H
#define TARNEL_CLKERNELS_CLOSUREDISPATCH_H

// Evaluation, density and sampling of whichever closure a ClosureParams record
// names, the bounce counter of the depth limits, the relative index of
// refraction with the nested-media stack, and the normal helpers of the
// interpreter. Host build: namespace Tarnel::SharedImplementation; device
// programs: free functions of the same names, after the closure sources.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClosureParams.h"
#include "ClKernels/MaterialStack.h"
#include "Material/closures/Closures.h"
#include "Material/closures/ShaderInputs.h"
#define CLOSURE_SI_BEGIN                                                                                    \
    namespace Tarnel                                                                                        \
    {                                                                                                       \
    namespace SharedImplementation                                                                          \
    {                                                                                                       \
    using namespace gm;
#define CLOSURE_SI_END                                                                                      \
    }                                                                                                       \
    }
// The host's shading entries (GraphMaterialShading.cpp) take the
// dispatchers inline: called out of line, every float4 argument and result
// is packed into and out of registers around the call.
#define CLOSURE_DISPATCH_FUNC [[gnu::always_inline]] GM_FUNC
#else
#define CLOSURE_SI_BEGIN
#define CLOSURE_SI_END
#define CLOSURE_DISPATCH_FUNC GM_FUNC
#endif

// Device programs compile the evaluation and sampling case of a closure kind
// only when the scene uses it: the compile options then define BRDF followed
// by the kind's value (BRDF1, BRDF17, ...). An absent case takes the default
// row; the host build has every case.
#if !defined(__OPENCL_VERSION__) || defined(BRDF1) || defined(BRDF17)
#define CLOSURE_CASE_LAMBERT 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF2)
#define CLOSURE_CASE_MICROFACET 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF3)
#define CLOSURE_CASE_REFLECT 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF4)
#define CLOSURE_CASE_REFRACT 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF8)
#define CLOSURE_CASE_ORENNAYAR 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF10)
#define CLOSURE_CASE_PHONG 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF11)
#define CLOSURE_CASE_WARD 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF14)
#define CLOSURE_CASE_MICROFACET_REFRACTION 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF15)
#define CLOSURE_CASE_PASSTHROUGH 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF18)
#define CLOSURE_CASE_ANISO_REFLECTION 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF19)
#define CLOSURE_CASE_ANISO_REFRACTION 1
#endif
#if !defined(__OPENCL_VERSION__) || defined(BRDF20)
#define CLOSURE_CASE_BECKMANN 1
#endif

CLOSURE_SI_BEGIN

GM_FUNC void ClosureParamsInit(ClosureParams* p)
{
    p->m_type = BRDF_DEFAULT;
    p->m_pdf = 0.f;
    p->m_coeffx = p->m_coeffy = p->m_coeffz = 0.f;
}

GM_FUNC float4 closureScale(float4 c, float v) { return make_float4(c.x * v, c.y * v, c.z * v, c.w * v); }
GM_FUNC float4 closureMul(float4 a, float4 b) { return make_float4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w); }

// The closure's value for the direction pair times its colour.
CLOSURE_DISPATCH_FUNC float4 closureParamsExec(const ClosureParams* p, float4 inVec, float4 outVec, bool debugFlg)
{
    (void)debugFlg;
    float4 c = make_float4(p->m_coeffx, p->m_coeffy, p->m_coeffz, 0.f);
    float4 n = make_float4(p->m_nx, p->m_ny, p->m_nz, 0.f);
    const ClosureMicrofacetParams* mf = &p->m_params.m_microfacet;
    const ClosureWardParams* wd = &p->m_params.m_ward;
    (void)n, (void)mf, (void)wd, (void)inVec, (void)outVec;
    switch (p->m_type)
    {
#ifdef CLOSURE_CASE_LAMBERT
    case BRDF_LAMBERT:
    case BRDF_LAMBERT_REFRACTION: return closureScale(c, 1.f / PI);
#endif
#ifdef CLOSURE_CASE_ORENNAYAR
    case BRDF_DIFFUSE_ORENNAYAR: return closureMul(c, OrenNayarEvaluate(p->m_params.m_diffuse.m_roughness, n, inVec, outVec, c));
#endif
#ifdef CLOSURE_CASE_MICROFACET
    case BRDF_MICROFACET: return closureScale(c, MicrofacetEvaluate(mf->m_roughness, n, inVec, outVec, 0));
#endif
#ifdef CLOSURE_CASE_BECKMANN
    case BRDF_MICROFACET_BECKMANN: return closureScale(c, MicrofacetEvaluate(mf->m_roughness, n, inVec, outVec, 1));
#endif
#ifdef CLOSURE_CASE_PHONG
    case BRDF_PHONG: return closureScale(c, MicrofacetEvaluate(mf->m_roughness, n, inVec, outVec, 2));
#endif
#ifdef CLOSURE_CASE_MICROFACET_REFRACTION
    case BRDF_MICROFACET_REFRACTION:
        return closureScale(c, MicrofacetRefrEvaluate(mf->m_ior, mf->m_roughness, n, inVec, outVec));
#endif
#ifdef CLOSURE_CASE_ANISO_REFLECTION
    case BRDF_MICROFACET_ANISOTROPIC_REFLECTION:
        return closureScale(c, MicrofacetAnisoReflectEvaluate(mf->m_ior, mf->m_roughness, mf->m_anisotropic, mf->m_tangent,
                                                              mf->m_rotation, n, inVec, outVec));
#endif
#ifdef CLOSURE_CASE_ANISO_REFRACTION
    case BRDF_MICROFACET_ANISOTROPIC_REFRACTION:
        return closureScale(c, MicrofacetAnisoRefractEvaluate(mf->m_ior, mf->m_roughness, mf->m_anisotropic, mf->m_tangent,
                                                              mf->m_rotation, n, inVec, outVec));
#endif
#ifdef CLOSURE_CASE_WARD
    case BRDF_WARD:
        return closureScale(c, WardEvaluate(wd->m_tangent, wd->m_roughnessX, wd->m_roughnessY, wd->m_rotation, n, inVec, outVec));
#endif
#ifndef __OPENCL_VERSION__
    // On the CPU the same call yields the emitted or passed-through colour.
    case BRDF_PASSTHROUGH:
    case BRDF_EMISSIVE: return c;
#endif
    default: return make_float4(0.f, 0.f, 0.f, 0.f);
    }
}

// The density of the closure's own sampler, never below 0.
CLOSURE_DISPATCH_FUNC float closureParamsGetPdf(const ClosureParams* p, float4 inVec, float4 outVec)
{
    float4 n = make_float4(p->m_nx, p->m_ny, p->m_nz, 0.f);
    const ClosureMicrofacetParams* mf = &p->m_params.m_microfacet;
    const ClosureWardParams* wd = &p->m_params.m_ward;
    float pdf;
    switch (p->m_type)
    {
    case BRDF_LAMBERT:
    case BRDF_LAMBERT_REFRACTION:
    case BRDF_DIFFUSE_ORENNAYAR: pdf = fabs(dot3(outVec, n)) / PI; break;
    case BRDF_MICROFACET: pdf = MicrofacetGetPdf(mf->m_roughness, n, inVec, outVec, 0); break;
    case BRDF_MICROFACET_BECKMANN: pdf = MicrofacetGetPdf(mf->m_roughness, n, inVec, outVec, 1); break;
    case BRDF_PHONG: pdf = MicrofacetGetPdf(mf->m_roughness, n, inVec, outVec, 2); break;
    case BRDF_MICROFACET_REFRACTION: pdf = MicrofacetRefrGetPdf(mf->m_ior, mf->m_roughness, n, inVec, outVec); break;
    case BRDF_MICROFACET_ANISOTROPIC_REFLECTION:
        pdf = MicrofacetAnisoReflectGetPdf(mf->m_ior, mf->m_roughness, mf->m_anisotropic, mf->m_tangent, mf->m_rotation, n,
                                           inVec, outVec);
        break;
    case BRDF_MICROFACET_ANISOTROPIC_REFRACTION:
        pdf = MicrofacetAnisoRefractGetPdf(mf->m_ior, mf->m_roughness, mf->m_anisotropic, mf->m_tangent, mf->m_rotation, n,
                                           inVec, outVec);
        break;
    case BRDF_WARD:
        pdf = WardGetPdf(wd->m_tangent, wd->m_roughnessX, wd->m_roughnessY, wd->m_rotation, n, inVec, outVec);
        break;
    case BRDF_REFLECT:
    case BRDF_REFRACT:
    case BRDF_TRANSPARENT:
    case BRDF_PASSTHROUGH: pdf = 0.f; break;
    default: pdf = 1.f; break;
    }
    return closureNotBelowZero(pdf);
}

// closureParamsExec and, when pdf is not null, closureParamsGetPdf of one
// direction pair from one switch; the microfacet closures share their half
// vector and distribution between the two. The same bits as the two calls;
// a kind the device program leaves out takes the two calls.
CLOSURE_DISPATCH_FUNC float4 closureParamsExecWithPdf(const ClosureParams* p, float4 inVec, float4 outVec, float* pdf)
{
    float4 c = make_float4(p->m_coeffx, p->m_coeffy, p->m_coeffz, 0.f);
    float4 n = make_float4(p->m_nx, p->m_ny, p->m_nz, 0.f);
    const ClosureMicrofacetParams* mf = &p->m_params.m_microfacet;
    float q = 0.f;
    float v = 0.f;
    (void)n, (void)mf, (void)q, (void)v;
    switch (p->m_type)
    {
#ifdef CLOSURE_CASE_LAMBERT
    case BRDF_LAMBERT:
    case BRDF_LAMBERT_REFRACTION:
        if (pdf) *pdf = closureNotBelowZero(fabs(dot3(outVec, n)) / PI);
        return closureScale(c, 1.f / PI);
#endif
#ifdef CLOSURE_CASE_MICROFACET
    case BRDF_MICROFACET: v = MicrofacetEvaluateWithPdf(mf->m_roughness, n, inVec, outVec, 0, &q); break;
#endif
#ifdef CLOSURE_CASE_BECKMANN
    case BRDF_MICROFACET_BECKMANN: v = MicrofacetEvaluateWithPdf(mf->m_roughness, n, inVec, outVec, 1, &q); break;
#endif
#ifdef CLOSURE_CASE_PHONG
    case BRDF_PHONG: v = MicrofacetEvaluateWithPdf(mf->m_roughness, n, inVec, outVec, 2, &q); break;
#endif
#ifdef CLOSURE_CASE_MICROFACET_REFRACTION
    case BRDF_MICROFACET_REFRACTION:
        v = MicrofacetRefrEvaluateWithPdf(mf->m_ior, mf->m_roughness, n, inVec, outVec, &q);
        break;
#endif
    default:
        if (pdf) *pdf = closureParamsGetPdf(p, inVec, outVec);
        return closureParamsExec(p, inVec, outVec, false);
    }
    if (pdf) *pdf = closureNotBelowZero(q);
    return closureScale(c, v);
}

// Samples outVec and its pdf; returns the sample's value times the colour.
// ng is the geometric normal turned to the side the caller wants.
CLOSURE_DISPATCH_FUNC float4 closureParamsSample(const ClosureParams* p, float4 inVec, float4* outVec, float* pdf, CLOSURE_RNG rng,
                                   float4 ng)
{
    float4 c = make_float4(p->m_coeffx, p->m_coeffy, p->m_coeffz, 0.f);
    float4 n = make_float4(p->m_nx, p->m_ny, p->m_nz, 0.f);
    const ClosureMicrofacetParams* mf = &p->m_params.m_microfacet;
    const ClosureWardParams* wd = &p->m_params.m_ward;
    *pdf = 0.f;
    (void)mf, (void)wd;
    switch (p->m_type)
    {
#ifdef CLOSURE_CASE_LAMBERT
    case BRDF_LAMBERT: return closureMul(c, LambertSample(n, inVec, outVec, pdf, rng));
#ifndef __OPENCL_VERSION__
    case BRDF_LAMBERT_REFRACTION: return closureMul(c, LambertSample(-n, inVec, outVec, pdf, rng));
#else
    // Sampled about n and sent to the side away from the viewer.
    case BRDF_LAMBERT_REFRACTION:
    {
        float4 w = closureMul(c, LambertSample(n, inVec, outVec, pdf, rng));
        if (dot3(n, -inVec) > 0.f) *outVec = -*outVec;
        return w;
    }
#endif
#endif
#ifdef CLOSURE_CASE_ORENNAYAR
    case BRDF_DIFFUSE_ORENNAYAR: return closureMul(c, OrenNayarSample(p->m_params.m_diffuse.m_roughness, n, inVec, outVec, pdf, c, rng));
#endif
#ifdef CLOSURE_CASE_MICROFACET
    case BRDF_MICROFACET: return closureMul(c, MicrofacetSample(mf->m_roughness, n, inVec, outVec, pdf, 0, rng));
#endif
#ifdef CLOSURE_CASE_BECKMANN
    case BRDF_MICROFACET_BECKMANN: return closureMul(c, MicrofacetSample(mf->m_roughness, n, inVec, outVec, pdf, 1, rng));
#endif
#ifdef CLOSURE_CASE_PHONG
    case BRDF_PHONG: return closureMul(c, MicrofacetSample(mf->m_roughness, n, inVec, outVec, pdf, 2, rng));
#endif
#ifdef CLOSURE_CASE_MICROFACET_REFRACTION
    case BRDF_MICROFACET_REFRACTION:
        return closureMul(c, MicrofacetRefrSample(mf->m_ior, mf->m_roughness, n, inVec, outVec, pdf, rng));
#endif
#ifdef CLOSURE_CASE_ANISO_REFLECTION
    case BRDF_MICROFACET_ANISOTROPIC_REFLECTION:
        return closureScale(c, MicrofacetAnisoReflectSample(mf->m_ior, mf->m_roughness, mf->m_anisotropic, mf->m_tangent,
                                                            mf->m_rotation, n, inVec, outVec, pdf, rng));
#endif
#ifdef CLOSURE_CASE_ANISO_REFRACTION
    case BRDF_MICROFACET_ANISOTROPIC_REFRACTION:
        return closureScale(c, MicrofacetAnisoRefractSample(mf->m_ior, mf->m_roughness, mf->m_anisotropic, mf->m_tangent,
                                                            mf->m_rotation, n, inVec, outVec, pdf, rng));
#endif
#ifdef CLOSURE_CASE_WARD
    case BRDF_WARD:
        return closureScale(c, WardSample(wd->m_tangent, wd->m_roughnessX, wd->m_roughnessY, wd->m_rotation, n, inVec,
                                          outVec, pdf, rng));
#endif
#ifdef CLOSURE_CASE_REFLECT
    case BRDF_REFLECT:
    {
        float4 w = closureMul(c, ReflectionSample(n, inVec, outVec, pdf));
        return dot3(*outVec, ng) < 0.f ? make_float4(0.f, 0.f, 0.f, 0.f) : w;
    }
#endif
#ifdef CLOSURE_CASE_REFRACT
    case BRDF_REFRACT: return closureMul(c, RefractionSample(p->m_params.m_refraction.m_ior, n, inVec, outVec, pdf));
#endif
    case BRDF_TRANSPARENT: return closureMul(c, TransparentSample(n, inVec, outVec, pdf));
#ifdef CLOSURE_CASE_PASSTHROUGH
    case BRDF_PASSTHROUGH: return c;
#endif
    default:
    {
        float4 w = closureMul(c, LambertSample(n, inVec, outVec, pdf, rng));
        return dot3(*outVec, ng) < 0.f ? make_float4(0.f, 0.f, 0.f, 0.f) : w;
    }
    }
}

// Counts a bounce of this closure type and tells whether a depth limit is now
// exceeded (x diffuse, y glossy, z refraction, w glossy refraction). Each
// counter moves by a 0 or 1 of its own, so that no counter is picked by a
// computed index (which a device compiler keeps in memory, and reloads whole
// after a one-lane store).
GM_FUNC bool incrementMaterialDepth(int brdfType, int4 maxDepth, int4* depth)
{
    uint32_t t = (uint32_t)brdfType;
    const bool diffuse = brdfIsDiffuse(t);
    const bool singular = brdfIsSingular(t);
    const bool glossy = !diffuse && !singular;
    const bool refraction = brdfIsRefraction(t);
    int4 d = *depth;
    d.x += diffuse ? 1 : 0;
    d.y += glossy ? 1 : 0;
    d.z += refraction ? 1 : 0;
    d.w += refraction && !singular ? 1 : 0;
    *depth = d;
    bool exceeded = (diffuse && maxDepth.x < d.x) || (glossy && maxDepth.y < d.y);
    if (refraction && !exceeded) exceeded = maxDepth.z < d.z || maxDepth.w <= d.w;
    return exceeded;
}

// The index of refraction across the surface as the nested-media fields of the
// inputs describe it; never exactly 1.
GM_FUNC float closureRelativeIor(const ShaderInputs* in, float ior)
{
    float r;
    if (in->m_ignoringIor)
        r = 1.f;
    else
        r = in->m_normalIsInverted ? in->m_outsideIor / ior : ior / in->m_outsideIor;
    return r == 1.f ? 1.00001f : r;
}

// Writes the relative index into a refracting record and pushes or pops the
// material on the media stack.
GM_FUNC void updateMaterialData(const ShaderInputs* in, int materialIdx, float materialIor, ClosureParams* p,
                                MaterialStackData* stack)
{
    float ior = 0.f;
    if (p->m_type == BRDF_REFRACT)
    {
        ior = materialIor;
        p->m_params.m_refraction.m_ior = closureRelativeIor(in, ior);
    }
    else if (p->m_type == BRDF_MICROFACET_REFRACTION || p->m_type == BRDF_MICROFACET_ANISOTROPIC_REFRACTION)
    {
        ior = materialIor;
        p->m_params.m_microfacet.m_ior = closureRelativeIor(in, ior);
    }
    if (ior > 0.f)
    {
        if (in->m_isEntering)
            addToMaterialStack(stack, materialIdx, ior);
        else
            removeFromMaterialStack(stack, materialIdx, ior);
    }
}

// Turns the tangent-space texel nn into a shading normal in the frame
// (t, b, n); t and b are orthonormalised against n first.
GM_FUNC float4 closureTangentSpaceNormal(float4 nn, float bumpScale, float4 t, float4 b, float4 n)
{
    if (bumpScale == 0.f) return n;
    float4 l = nn - make_float4(0.5f, 0.5f, 0.5f, 0.5f);
    l.z = l.z / bumpScale;
    t = normalize3(t - dot3(n, t) * n);
    b = b - dot3(n, b) * n;
    b = normalize3(b - t * dot3(b, t));
    return normalize3(l.x * t + l.y * b + l.z * n);
}

GM_FUNC float4 normalmapImpl(float4 nn, float bumpScale, float4 flipXY, const ShaderInputs* in)
{
    float s = flipXY.x == 0.f ? 1.f : -1.f;
    return closureTangentSpaceNormal(nn, bumpScale, in->m_dpdu * s, in->m_dpdv * s, in->m_n);
}

// A shading normal whose mirror reflection of inVec stays above the
// geometric surface: the half vector between the view direction and the
// mirror direction lifted onto the tangent plane.
GM_FUNC float4 shadingNormalAdaption(float4 inVec, float4 ng, float4 s)
{
    float4 r = inVec - 2.f * dot3(s, inVec) * s;
    float a = dot3(ng, r);
    if (a >= 0.f) return s;
    float4 pv = s - r;
    float b = dot3(ng, pv);
    float k = dot3(ng, s) < FLT_EPSILON ? -1.f : a / b;
    float4 rl = r - k * pv;
    if (dot3(-inVec, ng) < FLT_EPSILON) return ng;
    return normalize3(-inVec + normalize3(rl));
}

CLOSURE_SI_END

#endif
