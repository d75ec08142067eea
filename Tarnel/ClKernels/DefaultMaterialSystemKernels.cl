// The wavefront stages of the default material system. Shading of simple
// materials runs inside the path tracer's own stages, so these entries are
// kept with the stage signatures and do no work.

#ifndef MATERIAL_STACK
#define MATERIAL_STACK 8
#endif

__kernel void ShaderExecuteKernel(__global const MaterialCmp* materials, __global const MaterialDescCmp* descs,
                                  __global const float4* rays, __global const int4* hits,
                                  __global float4* shadingData, __global const int* rayCount,
                                  __global const float4* hitNormals, __global uint* seeds)
{
}

__kernel void BrdfEvalKernel(__global const MaterialCmp* materials, __global const MaterialDescCmp* descs,
                             __global const float4* rays, __global const int4* hits,
                             __global const float4* shadingData, __global const int* rayCount,
                             __global float4* brdfData, __global const float4* lightData)
{
}

__kernel void BrdfSampleKernel(__global const MaterialCmp* materials, __global const MaterialDescCmp* descs,
                               __global float4* rays, __global const int4* hits,
                               __global const float4* shadingData, __global const int* rayCount,
                               __global uint* seeds, __global float4* brdfData)
{
}

__kernel void ImplicitConnectionKernel(__global const MaterialCmp* materials, __global const MaterialDescCmp* descs,
                                       __global const float4* rays, __global const int4* hits,
                                       __global const float4* shadingData, __global const int* rayCount,
                                       __global float4* aovOutput)
{
}

__kernel void PrepareImplicitConnectionKernel(__global const MaterialCmp* materials,
                                              __global const MaterialDescCmp* descs, __global const float4* rays,
                                              __global const int4* hits, __global float4* shadingData,
                                              __global const int* rayCount)
{
}
