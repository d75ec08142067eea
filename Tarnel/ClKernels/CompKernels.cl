// The compositor's kernels: one work item per output pixel runs the composite
// evaluator (CompEval.h) over the program and writes the pixel. The digit in
// the name is the number of input frame buffers.

static void compExec(__global const uint4* program, __global float4* dst, __global const int4* lutHeaders,
                     __global const char* lutData, __global const float4* const* fbs, int nFbs, int cRoot,
                     int2 cN)
{
    const long idx = (long)get_global_id(0);
    if (idx >= (long)cN.x * (long)cN.y) return;
    CompInputs in;
    in.m_uv = (int2)((int)(idx % cN.x), (int)(idx / cN.x));
    in.m_res = cN;
    dst[idx] = compEval((uint)cRoot, in, program, fbs, nFbs, lutHeaders, lutData);
}

__kernel void Comp1ExecKernel(__global const uint4* program, __global float4* dst, __global const int4* lutHeaders,
                              __global const char* lutData, __global const float4* fb0, int cRoot, int2 cN)
{
    __global const float4* fbs[1] = {fb0};
    compExec(program, dst, lutHeaders, lutData, fbs, 1, cRoot, cN);
}

__kernel void Comp2ExecKernel(__global const uint4* program, __global float4* dst, __global const int4* lutHeaders,
                              __global const char* lutData, __global const float4* fb0, __global const float4* fb1,
                              int cRoot, int2 cN)
{
    __global const float4* fbs[2] = {fb0, fb1};
    compExec(program, dst, lutHeaders, lutData, fbs, 2, cRoot, cN);
}

__kernel void Comp3ExecKernel(__global const uint4* program, __global float4* dst, __global const int4* lutHeaders,
                              __global const char* lutData, __global const float4* fb0, __global const float4* fb1,
                              __global const float4* fb2, int cRoot, int2 cN)
{
    __global const float4* fbs[3] = {fb0, fb1, fb2};
    compExec(program, dst, lutHeaders, lutData, fbs, 3, cRoot, cN);
}

__kernel void Comp4ExecKernel(__global const uint4* program, __global float4* dst, __global const int4* lutHeaders,
                              __global const char* lutData, __global const float4* fb0, __global const float4* fb1,
                              __global const float4* fb2, __global const float4* fb3, int cRoot, int2 cN)
{
    __global const float4* fbs[4] = {fb0, fb1, fb2, fb3};
    compExec(program, dst, lutHeaders, lutData, fbs, 4, cRoot, cN);
}

__kernel void Comp5ExecKernel(__global const uint4* program, __global float4* dst, __global const int4* lutHeaders,
                              __global const char* lutData, __global const float4* fb0, __global const float4* fb1,
                              __global const float4* fb2, __global const float4* fb3, __global const float4* fb4,
                              int cRoot, int2 cN)
{
    __global const float4* fbs[5] = {fb0, fb1, fb2, fb3, fb4};
    compExec(program, dst, lutHeaders, lutData, fbs, 5, cRoot, cN);
}
