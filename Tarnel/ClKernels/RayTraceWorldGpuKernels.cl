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

// Adaptive sampling: work-item g is render-target pixel (offset.x + g mod w,
// offset.y + g div w) of a tile w pixels wide.
inline int ptTargetPixel(int g, int2 xRange, int2 yRange, int2 offset, int2 size)
{
    int w = xRange.y - xRange.x;
    int h = yRange.y - yRange.x;
    if (w <= 0 || g >= w * h) return -1;
    int x = offset.x + g % w;
    int y = offset.y + g / w;
    if (x < 0 || y < 0 || x >= size.x || y >= size.y) return -1;
    return x + y * size.x;
}

// The luminance of each tile pixel before a pass.
__kernel void StoreFbKernel(__global const float4* gFrameBuffer, __global float* gLuminance, int2 xRange,
                            int2 yRange, int2 offset, int2 size)
{
    int p = ptTargetPixel(get_global_id(0), xRange, yRange, offset, size);
    if (p < 0) return;
    gLuminance[p] = dot((float4)(1.f / 3.f, 1.f / 3.f, 1.f / 3.f, 0.f), gFrameBuffer[p]);
}

// Adds the pass's luminance to the pixel's accumulators: (z, w) sum and count
// every sample, (x, y) the samples whose state index is even. Converged
// pixels (flag set) are left alone. The state of frame pixel (px, py) is
// element px + py * seedResolution.x.
__kernel void UpdateVarianceKernel(__global const float4* gFrameBuffer, __global const float* gLuminance,
                                   __global half* gVariance, __global const uint2* gRandSeeds,
                                   __global const int* gFlags, int2 xRange, int2 yRange, int2 offset, int2 size,
                                   int2 seedResolution)
{
    int g = get_global_id(0);
    int p = ptTargetPixel(g, xRange, yRange, offset, size);
    if (p < 0 || gFlags[g] != 0) return;
    int w = xRange.y - xRange.x;
    int sx = xRange.x + g % w;
    int sy = yRange.x + g / w;
    float a = dot((float4)(1.f / 3.f, 1.f / 3.f, 1.f / 3.f, 0.f), gFrameBuffer[p]) - gLuminance[p];
    float4 v = vload_half4(p, gVariance);
    uint seed = (sx < seedResolution.x && sy < seedResolution.y) ? gRandSeeds[sx + sy * seedResolution.x].x : 0u;
    if ((seed & 1u) == 0u)
    {
        v.x += a;
        v.y += 1.f;
    }
    v.z += a;
    v.w += 1.f;
    vstore_half4(v, p, gVariance);
}
