#pragma once

// TarnelNext::RayCastCurve: the curve ray caster of devices without
// ray-intersection hardware (and of the CPU integrator): binary BVH blocks
// walked by intersect_curve, on the device by RayCastCurveKernel and on the
// host by castRay.
#include "RayCast/RayCastCurveBase.h"

namespace TarnelNext
{
class RayCastCurve : public RayCastCurveBase
{
public:
    explicit RayCastCurve(const kvn::Device* device) : RayCastCurveBase(device) {}

    // Enqueues RayCastCurveKernel over the ray list and returns without
    // waiting; nothing when the last compile gathered no curve shape. A
    // program that does not build or a refused launch raises an engine error.
    void castRays(const kvn::Buffer<u32>* rayIndices, int slots, const kvn::Buffer<u32>* rayCount,
                  const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                  const kvn::Buffer<char>* auxData, const kvn::Buffer<char>* rays,
                  const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission, float motionBlur,
                  u32 renderMode) override;
    int bvhMode() const override { return 0; }
    ShaderInputs castRay(const float4& from, const float4& dir, float tmax, float time, u32 rayFlag,
                         float4* transmission, const kvn::BufferBase* xformHeaders, const kvn::BufferBase* auxData,
                         const ShaderInputs& input, u32 shapeToIgnore) const override;
};
} // namespace TarnelNext
