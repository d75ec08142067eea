#ifndef TARNEL_CLKERNELS_MATERIALSTAGERULES_H
#define TARNEL_CLKERNELS_MATERIALSTAGERULES_H

// The per-bounce rules of the wavefront tracer's material stages that need
// no closure code: which closure a path follows, Russian roulette, the
// balance heuristic between light sampling and the path's own bounce, the
// medium after a bounce and the spread of the next ray's differentials.
// Written once for the host (Tarnel::gm) and the device programs, which
// compile it after the closure record (ClosureParams.h).
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "ClKernels/ClosureParams.h"
#include "ClKernels/MaterialTypes.h"
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

GM_FUNC float msr_dot3(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The closure a path actually samples: on a secondary path a mirror
// refraction that casts no caustics is followed as a plain pass-through, so
// that light sampling can reach what lies behind it.
GM_FUNC uint32_t materialStageSampledType(const ClosureParams* closure, bool primary)
{
    const uint32_t type = (uint32_t)closure->m_type;
    if (type == BRDF_REFRACT && !primary && closure->m_params.m_refraction.m_caustics == 0.f) return BRDF_TRANSPARENT;
    return type;
}

// True when Russian roulette applies at this depth (a negative start depth
// switches it off).
GM_FUNC bool materialStageRouletteActive(int32_t rrDepth, int32_t depth)
{
    return rrDepth >= 0 && depth >= rrDepth;
}

// The survival probability of a path of this throughput: its largest colour
// lane, kept within [minimum, 1]. A throughput that is not a number survives
// with the minimum.
GM_FUNC float materialStageSurvival(float4 throughput, float minimum)
{
    const float m = fmax(throughput.x, fmax(throughput.y, throughput.z));
    const float lo = fmin(fmax(minimum, 0.f), 1.f);
    if (!(m >= lo)) return lo;
    return m > 1.f ? 1.f : m;
}

// The balance heuristic weight of a strategy of density `pdf` against one of
// density `other`; 0 when neither can produce the sample.
GM_FUNC float materialStageMisWeight(float pdf, float other)
{
    const float sum = pdf + other;
    return sum > 0.f ? pdf / sum : 0.f;
}

// The medium the path is in after the bounce: entering a surface (out on the
// back of ng) puts it into the hit material's medium (`volumeMaterial`, -1
// when the material has none), leaving puts it back into the world's.
// Returns true when the path leaves from inside a material with a medium.
GM_FUNC bool materialStageNextMedium(int32_t volumeMaterial, uint32_t worldVolume, float4 out, float4 ng,
                                     float4 inVec, uint32_t* currentVolume)
{
    const bool into = msr_dot3(out, ng) < 0.f;
    *currentVolume = into ? (uint32_t)volumeMaterial : worldVolume;
    return !into && -msr_dot3(ng, inVec) < 0.f && volumeMaterial != -1;
}

// The spread of the next ray's differential directions around it: wide for
// diffuse closures, narrow for glossy ones, narrowest for singular ones.
GM_FUNC float materialStageDifferentialSpread(uint32_t type)
{
    if (brdfIsDiffuse(type)) return 0.2f;
    if (brdfIsSingular(type)) return 0.1f / 20.f;
    return 0.1f / 8.f;
}

// The density, per solid angle at the previous vertex, with which light
// sampling would have picked the hit point on an emitting triangle:
// distance squared over the cosine at the light times its area, times the
// light's selection probability when that is known. 0 when the triangle is
// seen edge-on or has no area.
GM_FUNC float materialStageEmitterPdf(float distance2, float cosLight, float area, float selectionPdf)
{
    const float denom = fabs(cosLight) * area;
    if (!(denom > 0.f)) return 0.f;
    const float pdf = distance2 / denom;
    return selectionPdf != 0.f ? pdf * selectionPdf : pdf;
}

// Whether the emission a path finds by itself is weighted against light
// sampling: never before the first bounce (previous type 0xFF), after a
// pass-through bounce only on secondary paths, after a mirror bounce never
// (light sampling cannot reach through it), otherwise always.
GM_FUNC bool materialStageImplicitIsWeighted(uint32_t previousType, bool primary)
{
    // A camera ray has not bounced: light sampling never reaches what it sees.
    if (previousType == 0xFFu) return false;
    if (brdfIsTransparent(previousType)) return !primary;
    return !brdfIsSpecular(previousType);
}

GM_NS_END
TARNEL_NS_END

#endif
