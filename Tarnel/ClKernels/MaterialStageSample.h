#ifndef TARNEL_CLKERNELS_MATERIALSTAGESAMPLE_H
#define TARNEL_CLKERNELS_MATERIALSTAGESAMPLE_H

// The surface steps of the wavefront tracer's material stages: the value of
// a closure for a light sample, and the next direction of a path. The
// sampling step decides whether the closure chosen
// at the hit continues the path at all, samples it (or a plain Lambert lobe
// at the depths the diffuse-ray mask names) and builds the next ray with its
// throughput. Written once; the host build compiles it next to the closure
// dispatchers, the device programs after them.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClosureDispatch.h"
#include "ClKernels/MaterialStageRules.h"
#include "ClKernels/Random.h"
#endif

CLOSURE_SI_BEGIN

// Below this closure weight a path is not continued.
#define MATERIAL_STAGE_MIN_CLOSURE_PDF 1e-3f

// The constants of the sampling step (a part of the stage's constant block)
// and the path's depth.
typedef struct
{
    float m_epsilon;          // offset of the next origin along the geometric normal
    float m_worldExtent;      // length of the next ray
    float m_pdfThreshold;     // samples with a pdf at or below this go on by Russian roulette
    uint32_t m_diffuseRayDepth; // bit d + 1 set: depth d samples a Lambert lobe
    int32_t m_onlyReflection; // 1: only singular closures continue
    int32_t m_depth;          // the path's depth
} MaterialStageSampleConsts;

// The next ray: origin, end, throughput factor (fourth lane: the pdf times
// the closure weight) and the sampled direction.
typedef struct
{
    float4 m_from;
    float4 m_to;
    float4 m_throughput;
    float4 m_out;
} MaterialStageRay;

// x / d, with no division where d is 1 (most closure weights and
// survival probabilities): the quotient would be x itself, and the division
// a long wait at the end of the chain of divisions before it. The device
// tests the bits: a compare of the value lets the compiler fold the choice
// back into the division.
GM_FUNC float materialStageDivideUnlessOne(float x, float d)
{
#ifdef __OPENCL_VERSION__
    return as_uint(d) == 0x3f800000u ? x : x / d;
#else
    return d == 1.f ? x : x / d;
#endif
}

// True when bit depth + 1 of the diffuse-ray mask is set.
GM_FUNC bool materialStageForcesDiffuse(uint32_t mask, int32_t depth)
{
    return depth >= 0 && depth < 31 && ((mask >> (uint32_t)(depth + 1)) & 1u) != 0u;
}

// The side factor of a closure at a hit: 1 for transmission closures and
// for hits on the front of the geometric normal, else -1.
GM_FUNC float materialStageSide(uint32_t type, float4 ng, float4 inVec)
{
    return (brdfIsTransmission(type) || dot3(ng, -inVec) > 0.f) ? 1.f : -1.f;
}

// Samples the closure at x (inVec towards the surface, ng the geometric
// normal); false when the path ends here.
GM_FUNC bool materialStageSampleSurface(const ClosureParams* closure, float4 x, float4 inVec, float4 ng,
                                        const MaterialStageSampleConsts* k, CLOSURE_RNG rng, MaterialStageRay* ray)
{
    const uint32_t type = closure->m_type;
    if (!(closure->m_pdf >= MATERIAL_STAGE_MIN_CLOSURE_PDF) || brdfIsEmissive(type) ||
        (k->m_onlyReflection == 1 && !brdfIsSingular(type)))
        return false;
    const float s = materialStageSide(type, ng, inVec);
    ClosureParams c = *closure;
    c.m_nx *= s;
    c.m_ny *= s;
    c.m_nz *= s;
    const float4 sh = make_float4(c.m_nx, c.m_ny, c.m_nz, 0.f);
    float4 out = make_float4(0.f, 0.f, 0.f, 0.f);
    float pdf = 0.f;
    float4 f;
    if (materialStageForcesDiffuse(k->m_diffuseRayDepth, k->m_depth))
        f = LambertSample(sh, inVec, &out, &pdf, rng);
    else
    {
        f = closureParamsSample(&c, inVec, &out, &pdf, rng, closureScale(ng, s));
        if (!brdfIsTransmission(type) && dot3(ng, out) * dot3(ng, inVec) >= 0.f) return false;
    }
    // Below the threshold the path goes on by Russian roulette; it ends on
    // an infinite or undefined pdf.
    const float survival = randomThresholdSurvival(pdf, k->m_pdfThreshold);
    const bool thresholded = survival < 1.f;
    if (thresholded && !(CLOSURE_DRAW(rng) < survival)) return false;
    const float sign = dot3(ng, out) >= 0.f ? 1.f : -1.f;
    ray->m_from = x + closureScale(ng, sign * k->m_epsilon);
    ray->m_from.w = x.w;
    ray->m_to = x + closureScale(out, k->m_worldExtent);
    ray->m_to.w = x.w;
    // A division by exactly 1 (the closure's pdf, the survival above the
    // threshold) is skipped; any other value divides, NaN included.
    float scale = materialStageDivideUnlessOne(fabs(dot3(sh, out)) / pdf, c.m_pdf);
    scale = materialStageDivideUnlessOne(scale, survival);
    ray->m_throughput = closureScale(f, scale);
    ray->m_throughput.w = pdf * c.m_pdf;
    ray->m_out = out;
    return true;
}

// The value of the closure for a light sample in direction wo (sn the hit's
// shading normal, of any length: only the Lambert lobe of the diffuse-ray
// depths reads it, normalised): f, the closure's own pdf times its weight,
// and the cosine term. False when the closure cannot be lit by a light
// sample (emissive or singular), which kills the shadow ray.
GM_FUNC bool materialStageEvaluateSurface(const ClosureParams* closure, float4 inVec, float4 ng, float4 sn, float4 wo,
                                          uint32_t diffuseRayDepth, int32_t depth, float4* f, float* bsdfPdf,
                                          float* nDotV)
{
    const uint32_t type = closure->m_type;
    if (brdfIsEmissive(type) || brdfIsSingular(type)) return false;
    float4 sh;
    if (materialStageForcesDiffuse(diffuseRayDepth, depth))
    {
        sh = normalize3(sn);
        *f = make_float4(1.f / PI, 1.f / PI, 1.f / PI, 1.f);
        *bsdfPdf = fabs(dot3(sh, wo)) / PI;
    }
    else
    {
        const float s = materialStageSide(type, ng, inVec);
        ClosureParams c = *closure;
        c.m_nx *= s;
        c.m_ny *= s;
        c.m_nz *= s;
        sh = make_float4(c.m_nx, c.m_ny, c.m_nz, 0.f);
        float pdf = 0.f;
        *f = closureParamsExecWithPdf(&c, inVec, wo, &pdf);
        *bsdfPdf = pdf * c.m_pdf;
    }
    *nDotV = brdfIsTransmission(type) ? fabs(dot3(sh, wo)) : fmax(0.f, dot3(sh, wo));
    return true;
}

CLOSURE_SI_END

#endif
