// Work-buffer kernels of the path tracer: random-state stepping, sample
// counters, float4 fill and the path-data set-up before a pass.

// Array of the previous normal in the path data (w = pdf).
#define PT_PATH_PREV_NORMAL 4u

__kernel void UpdateRandSeedsKernel(__global uint2* gRandSeeds, uint4 cb_randParam, int2 xRange, int2 yRange,
                                    int2 seedResolution, int frame)
{
    int x = xRange.x + (int)get_global_id(0);
    int y = yRange.x + (int)get_global_id(1);
    if (x >= xRange.y || y >= yRange.y || x >= seedResolution.x || y >= seedResolution.y) return;
    int i = x + y * seedResolution.x;
    uint2 s = gRandSeeds[i];
    gRandSeeds[i] = frame == -1 ? randomNextSample(s, cb_randParam) : randomJumpToSample(s, (uint)frame, cb_randParam);
}

__kernel void IncrementCounterKernel(__global uint* gSampleCounter, int2 xRange, int2 yRange, int2 resolution)
{
    int x = xRange.x + (int)get_global_id(0);
    int y = yRange.x + (int)get_global_id(1);
    if (x >= xRange.y || y >= yRange.y || x >= resolution.x || y >= resolution.y) return;
    gSampleCounter[x + y * resolution.x] += 1u;
}

__kernel void FiiF4Kernel(__global float4* gBuffer, float4 value, int n)
{
    int i = get_global_id(0);
    if (i < n) gBuffer[i] = value;
}

__kernel void InitHitNormalKernel(__global char* gPathData, int n)
{
    int i = get_global_id(0);
    if (i < n) SOA_REF(float4, gPathData, PT_PATH_PREV_NORMAL, (uint)i) = (float4)(1.f, 0.f, 0.f, 1.f);
}
