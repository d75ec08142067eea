/*
 * Samples how far a path travels through a homogeneous medium and which way it turns when it
 * scatters. Draws are taken in a fixed order, channel first and then distance, so changing that
 * order changes the result for a given generator state.
 */
#include "World/cpu/VolumeScatter.h"

#include "ClKernels/Volume.h"

#include "Math/VectorMath.h"
#include "Sampling/RandomNumberGenBase.h"

#include <cmath>

namespace Tarnel::RtEmbreePtImpl
{
namespace
{
float lane(const float4& v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); }

float4 transmittance(const float4& sigmaT, float d)
{
    return {std::exp(-d * sigmaT.x), std::exp(-d * sigmaT.y), std::exp(-d * sigmaT.z), 1.f};
}
} // namespace

MediumStep homogeneousStep(const float4& sigmaS, const float4& sigmaA, float tHit, int scatterCount,
                           bool singleScatter, RandomNumberGenBase& generator)
{
    const float4 sigmaT = {sigmaS.x + sigmaA.x, sigmaS.y + sigmaA.y, sigmaS.z + sigmaA.z, 0.f};
    // A draw of 0.5 picks channel 1; the cap at 2 below covers a product that reaches 3.
    const int channel = static_cast<int>(3.f * generator.draw());
    const float k = lane(sigmaT, channel > 2 ? 2 : channel);
    MediumStep step;
    if (k > 0.f && !(scatterCount > 0 && singleScatter))
    {
        // Inverts the exponential distribution: k = 2 and a draw of 0.5 give ln 2 / 2, about 0.35.
        float d = -std::log(1.f - generator.draw()) / k;
        if (!std::isfinite(d)) d = 0.f;
        step.m_scatter = d < tHit;
        const float dist = step.m_scatter ? d : tHit;
        // Density of this outcome under the mixture of the three channels.
        float p = 0.f;
        // A scatter has density s * exp(-dist * s), passing through has probability exp(-tHit *
        // s). In a grey medium the weight thus reduces to sigmaS / sigmaT or to 1.
        for (int c = 0; c < 3; ++c)
        {
            const float s = lane(sigmaT, c);
            p += std::exp(-dist * s) * (step.m_scatter ? s : 1.f);
        }
        p /= 3.f;
        float4 w = (1.f / p) * transmittance(sigmaT, dist);
        if (step.m_scatter) w = w * sigmaS;
        step.m_weight = w;
        step.m_distance = dist;
        return step;
    }
    step.m_distance = tHit;
    // With all coefficients zero the weight stays 1, even for an infinite tHit, where infinity
    // times 0 would give NaN.
    if (sigmaT.x != 0.f || sigmaT.y != 0.f || sigmaT.z != 0.f) step.m_weight = transmittance(sigmaT, tHit);
    return step;
}

PhaseSample sampleHenyeyGreenstein(const float4& w, float g, RandomNumberGenBase& generator)
{
    // The device's phase sampling (one text for both builds) for a ray that
    // arrived along w.
    const float2 u = generator.draw2d();
    PhaseSample out;
    out.m_density = gm::Volume_Sample(g, float4{-w.x, -w.y, -w.z, 0.f}, u, &out.m_direction).x;
    return out;
}
} // namespace Tarnel::RtEmbreePtImpl
