#include "World/cpu/VolumeScatter.h"

#include "Math/VectorMath.h"
#include "Sampling/RandomNumberGenBase.h"

#include <cmath>

namespace Tarnel::RtEmbreePtImpl
{
namespace
{
constexpr float kPi = 3.14159265358979323846f;
constexpr float kMaxG = 0.999f;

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
    const int channel = static_cast<int>(3.f * generator.draw());
    const float k = lane(sigmaT, channel > 2 ? 2 : channel);
    MediumStep step;
    if (k > 0.f && !(scatterCount > 0 && singleScatter))
    {
        float d = -std::log(1.f - generator.draw()) / k;
        if (!std::isfinite(d)) d = 0.f;
        step.m_scatter = d < tHit;
        const float dist = step.m_scatter ? d : tHit;
        // Density of this outcome under the mixture of the three channels.
        float p = 0.f;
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
    if (sigmaT.x != 0.f || sigmaT.y != 0.f || sigmaT.z != 0.f) step.m_weight = transmittance(sigmaT, tHit);
    return step;
}

PhaseSample sampleHenyeyGreenstein(const float4& w, float g, RandomNumberGenBase& generator)
{
    if (g > kMaxG) g = kMaxG;
    if (!(g > -kMaxG)) g = -kMaxG;
    const float2 u = generator.draw2d();
    float cosTheta;
    if (std::fabs(g) < 1e-6f)
        cosTheta = 1.f - 2.f * u.x;
    else
    {
        const float s = (1.f - g * g) / (1.f - g + 2.f * g * u.x);
        cosTheta = (1.f + g * g - s * s) / (2.f * g);
    }
    float sinTheta = 0.f;
    if (cosTheta > 1.f)
        cosTheta = 1.f;
    else if (cosTheta <= -1.f)
        cosTheta = -1.f;
    else
        sinTheta = std::sqrt(1.f - cosTheta * cosTheta);
    const float phi = 2.f * kPi * u.y;
    float4 t;
    if (std::fabs(w.y) < std::fabs(w.x))
        t = float4{w.z, 0.f, -w.x, 0.f} / std::sqrt(w.x * w.x + w.z * w.z);
    else
        t = float4{0.f, w.z, -w.y, 0.f} / std::sqrt(w.y * w.y + w.z * w.z);
    PhaseSample out;
    out.m_direction = (sinTheta * std::sin(phi)) * t + (sinTheta * std::cos(phi)) * cross3(t, w) + cosTheta * w;
    out.m_direction.w = 0.f;
    const float a = 1.f + g * g - 2.f * g * dot3(out.m_direction, w);
    out.m_density = (1.f - g * g) / (4.f * kPi * a * std::sqrt(a));
    return out;
}
} // namespace Tarnel::RtEmbreePtImpl
