/*
 * Casts rays against curves held in binary trees: castRays builds the program options and passes
 * them to launch, while castRay forwards to castRayHost.
 */
#include "RayCast/RayCastCurve.h"

#include "RayCast/RayCastCurveImpl.h"

namespace TarnelNext
{
void RayCastCurve::castRays(const kvn::Buffer<u32>* rayIndices, int slots, const kvn::Buffer<u32>* rayCount,
                            const kvn::Buffer<u32>* rayFlags, const kvn::Buffer<char>* xformHeaders,
                            const kvn::Buffer<char>*, const kvn::Buffer<char>* rays,
                            const kvn::Buffer<ShaderInputs>* shadingData, kvn::Buffer<float4>* transmission,
                            float motionBlur, u32)
{
    // Without curves the cast ends here, before any program is built, and the shading records are
    // left as they were.
    if (!hasShape()) return;
    // Works on a copy, so the definitions of this cast do not pile up in the shared options.
    kvn::CompileOptions options = compileOptions();
    if (motionBlur > 0.f) options.addDefinition("ENABLE_MOTION_BLUR");
    options.addDefinition("S_CURVE_IMPLEMENTATION");
    launch(options, rayIndices, slots, rayCount, rayFlags, xformHeaders, rays, shadingData, transmission);
}

ShaderInputs RayCastCurve::castRay(const float4& from, const float4& dir, float tmax, float time, u32 rayFlag,
                                   float4* transmission, const kvn::BufferBase* xformHeaders,
                                   const kvn::BufferBase*, const ShaderInputs& input, u32 shapeToIgnore) const
{
    // The false matches what the base class passes for a bvhMode of 0.
    return castRayHost(false, from, dir, tmax, time, rayFlag, transmission, xformHeaders, input, shapeToIgnore);
}
} // namespace TarnelNext
