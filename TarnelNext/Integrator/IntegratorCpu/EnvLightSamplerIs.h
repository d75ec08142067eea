#pragma once

// TarnelNext::EnvLightSamplerIs: one texel by its luminance through a CDF
// over all texels (row-major, row 0 first), then a point within it.
#include "Integrator/IntegratorCpu/EnvLightSamplerBase.h"

#include <Base/Array.h>

namespace TarnelNext
{
class EnvLightSamplerIs : public EnvLightSamplerBase
{
public:
    explicit EnvLightSamplerIs(const EnvLight* light);
    // xi.x picks the texel, xi.y and xi.z the point in it.
    float4 sample(const float4& p, float4 xi, float4& dirOut, float& pdfOut) const override;
    float getPdf(const float4& p, const float4& d) const override;

    // W x H + 1 entries; empty for a black or missing map (density 0) or
    // when the table could not be had.
    const Tarnel::Array<float>& getCdf() const { return m_cdf; }
    // The texel of xi by bisection of the CDF.
    uint64_t find(float xi) const;

private:
    Tarnel::Array<float> m_cdf;
};
} // namespace TarnelNext
