#pragma once

// TarnelNext::LightSamplerUniform: every light of a borrowed list equally
// likely, then every face of a shape equally likely.
#include "Integrator/IntegratorCpu/LightSamplerBase.h"

namespace TarnelNext
{
class LightSamplerUniform : public LightSamplerBase
{
public:
    void set(const TransformNode* const* lights, int count) override
    {
        m_lights = lights;
        m_count = lights ? count : 0;
    }
    const TransformNode* sample(const float4& p, const float4& n, Tarnel::RandomNumberGenBase* rng, float& pdf,
                                int& faceIdx) const override;
    float getPdf(const float4& p, const float4& n, const TransformNode* light, int faceIdx) const override;

private:
    const TransformNode* const* m_lights = nullptr;
    int m_count = 0;
};
} // namespace TarnelNext
