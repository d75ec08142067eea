#pragma once

// TarnelNext::LightSamplerTree: builds the light tree over a list of
// emitters (sorted by xform uid) and the two tables through which the
// kernels find a leaf's bit trail: light offsets by xform uid and bit trails
// by span slot. Picking is done by the kernels on the uploaded tables, so
// the host sample returns null and the host pdf is 1.
#include "Integrator/IntegratorCpu/LightBvh.h"
#include "Integrator/IntegratorCpu/LightSamplerBase.h"

#include <memory>

namespace TarnelNext
{
class LightSamplerTree : public LightSamplerBase
{
public:
    explicit LightSamplerTree(const LightExitanceEstimatorBase* estimator) : m_estimator(estimator) {}

    // Builds once; no tree when no leaf is found (or storage runs out).
    void set(const TransformNode* const* lights, int count) override;
    const TransformNode* sample(const float4&, const float4&, Tarnel::RandomNumberGenBase*, float&,
                                int&) const override
    {
        return nullptr;
    }
    float getPdf(const float4&, const float4&, const TransformNode*, int) const override { return 1.f; }

    const LightBvh* getBvh() const { return m_bvh.get(); }
    const Tarnel::Array<int>& getLightOffsets() const { return m_lightOffsets; }
    const Tarnel::Array<uint32_t>& getBittrails() const { return m_bittrails; }

private:
    Tarnel::Array<int> m_lightOffsets;
    Tarnel::Array<uint32_t> m_bittrails;
    const LightExitanceEstimatorBase* m_estimator;
    std::unique_ptr<LightBvh> m_bvh;
};

// Writes each leaf's trail below node i to its slot offsets[uid] + face.
void extractBittrail(const LightBvh* bvh, int nodeIndex, const Tarnel::Array<int>& lightOffsets,
                     Tarnel::Array<uint32_t>& bittrails);
} // namespace TarnelNext
