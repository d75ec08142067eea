#pragma once

// TarnelNext::RayCastCurveHWI: the curve ray caster of devices with
// ray-intersection hardware: four-wide BVH blocks walked by
// intersect_curve_hwi, one node-intersection operation per node. The host
// cast always runs the operation's reference model; the device program
// carries the model too (USE_REFERENCE_IMPL), since no device here has the
// instruction.
#include "RayCast/RayCastCurveBase.h"

namespace TarnelNext
{
class RayCastCurveHWI : public RayCastCurveBase
{
public:
    // Reads TNN_HWI_DEBUG (defined or not) into the debug flag.
    explicit RayCastCurveHWI(const kvn::Device* device);

    void castRays(const kvn::Buffer<u32>* rayIndices, int slots, const kvn::Buffer<u32>* rayCount,
                  const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                  const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                  const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission, float motionBlur,
                  u32 renderMode) override;
    int bvhMode() const override { return 1; }
    ShaderInputs castRay(const float4& from, const float4& dir, float tmax, float time, u32 rayFlag,
                         float4* transmission, const kvn::BufferBase* xformHeaders, const kvn::BufferBase* auxData,
                         const ShaderInputs& input, u32 shapeToIgnore) const override;

    bool debug() const { return m_debug; }

private:
    bool m_debug;
};
} // namespace TarnelNext
