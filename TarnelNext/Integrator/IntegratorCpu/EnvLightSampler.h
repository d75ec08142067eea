#pragma once

// TarnelNext::EnvLightSampler: directions uniform in the texture's (u, v)
// square.
#include "Integrator/IntegratorCpu/EnvLightSamplerBase.h"

namespace TarnelNext
{
class EnvLightSampler : public EnvLightSamplerBase
{
public:
    using EnvLightSamplerBase::EnvLightSamplerBase;
    // xi.x and xi.y are u and v.
    float4 sample(const float4& p, float4 xi, float4& dirOut, float& pdfOut) const override;
    float getPdf(const float4& p, const float4& d) const override;
};
} // namespace TarnelNext
