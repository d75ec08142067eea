#include "RayCast/RayCastCurveHWI.h"

#include "RayCast/RayCastCurveImpl.h"

#include <cstdlib>

namespace TarnelNext
{
RayCastCurveHWI::RayCastCurveHWI(const kvn::Device* device)
    : RayCastCurveBase(device)
    , m_debug(std::getenv("TNN_HWI_DEBUG") != nullptr)
{
}

void RayCastCurveHWI::castRays(const kvn::Buffer<u32>* rayIndices, int slots, const kvn::Buffer<u32>* rayCount,
                               const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                               const kvn::Buffer<char>*, const kvn::Buffer<char>* rays,
                               const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission,
                               float motionBlur, u32)
{
    if (!hasShape()) return;
    kvn::CompileOptions options = compileOptions();
    if (motionBlur > 0.f) options.addDefinition("ENABLE_MOTION_BLUR");
    options.addDefinition("S_CURVE_HWI_IMPLEMENTATION");
    options.addDefinition("ENABLE_CURVE_HWI");
    // No device here has the node-intersection instruction: the program
    // always carries its reference model (with or without the debug flag).
    options.addDefinition("USE_REFERENCE_IMPL");
    launch(options, rayIndices, slots, rayCount, rayFlags, xformHeaders, rays, shadingData, transmission);
}

ShaderInputs RayCastCurveHWI::castRay(const float4& from, const float4& dir, float tmax, float time, u32 rayFlag,
                                      float4* transmission, const kvn::BufferBase* xformHeaders,
                                      const kvn::BufferBase*, const ShaderInputs& input, u32 shapeToIgnore) const
{
    return castRayHost(true, from, dir, tmax, time, rayFlag, transmission, xformHeaders, input, shapeToIgnore);
}
} // namespace TarnelNext
