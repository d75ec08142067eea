#pragma once

// TarnelNext::LightSamplerBase: picks one emitter (and, for a mesh, one
// face) for a shading point and gives the probability of a known pick.
#include "Core/KernelTypes.h"

namespace Tarnel
{
class RandomNumberGenBase;
}

namespace TarnelNext
{
class TransformNode;

class LightSamplerBase
{
public:
    LightSamplerBase() = default;
    LightSamplerBase(const LightSamplerBase&) = delete;
    LightSamplerBase& operator=(const LightSamplerBase&) = delete;
    virtual ~LightSamplerBase() = default;

    virtual void set(const TransformNode* const* lights, int count) = 0;
    virtual const TransformNode* sample(const float4& p, const float4& n, Tarnel::RandomNumberGenBase* rng,
                                        float& pdf, int& faceIdx) const = 0;
    virtual float getPdf(const float4& p, const float4& n, const TransformNode* light, int faceIdx) const = 0;
};
} // namespace TarnelNext
