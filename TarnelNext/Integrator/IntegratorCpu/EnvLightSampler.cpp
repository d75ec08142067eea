/*
 * Takes a direction straight from two random numbers, so its solid-angle density is 1 / jacobian
 * in both methods; without a texture, sample still sets direction and density but returns black.
 */
#include "Integrator/IntegratorCpu/EnvLightSampler.h"

#include <algorithm>
#include <cmath>

namespace TarnelNext
{
float4 EnvLightSampler::sample(const float4&, float4 xi, float4& dirOut, float& pdfOut) const
{
    const float2 crd{xi.x, xi.y};
    dirOut = crdToDir(crd);
    pdfOut = 1.f / jacobian(sinTheta(dirOut));
    const int2 res = getRes();
    if (res.x == 0) return float4{0.f, 0.f, 0.f, 0.f};
    const int2 t = crdToTexel(crd, res);
    return texel(t.x, t.y);
}

float EnvLightSampler::getPdf(const float4&, const float4& d) const
{
    return 1.f / jacobian(sinTheta(d));
}
} // namespace TarnelNext
