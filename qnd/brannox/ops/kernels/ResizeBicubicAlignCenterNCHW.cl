// Bicubic resampling of a dense NCHW tensor (A = -0.75, source coordinates
// clamped to the edges). 1-D launch over the output's elements.
#if REQUIRE_FP16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#endif

__constant int kInSizes[4] = IN_SIZES;
__constant int kOutSizes[4] = OUT_SIZES;

#define CUBIC_A (-0.75f)

static void CubicWeights(float t, float* w)
{
    const float A = CUBIC_A;
    const float t1 = t + 1.0f;
    const float r = 1.0f - t;
    w[0] = ((A * t1 - 5.0f * A) * t1 + 8.0f * A) * t1 - 4.0f * A;
    w[1] = ((A + 2.0f) * t - (A + 3.0f)) * t * t + 1.0f;
    w[2] = ((A + 2.0f) * r - (A + 3.0f)) * r * r + 1.0f;
    w[3] = 1.0f - w[0] - w[1] - w[2];
}

__kernel void ResizeBicubicAlignCenterNCHW(__global const DATA_TYPE* restrict in, __global DATA_TYPE* restrict out)
{
    const int i = (int)get_global_id(0);
    if (i >= kOutSizes[0] * kOutSizes[1] * kOutSizes[2] * kOutSizes[3])
        return;
    const int x = i % kOutSizes[3];
    const int y = (i / kOutSizes[3]) % kOutSizes[2];
    const int nc = i / (kOutSizes[3] * kOutSizes[2]);
    const float fx = (float)x * (float)kInSizes[3] / (float)kOutSizes[3];
    const float fy = (float)y * (float)kInSizes[2] / (float)kOutSizes[2];
    const float ix = floor(fx);
    const float iy = floor(fy);
    float wx[4];
    float wy[4];
    CubicWeights(fx - ix, wx);
    CubicWeights(fy - iy, wy);
    __global const DATA_TYPE* plane = in + nc * kInSizes[2] * kInSizes[3];
    float sum = 0.0f;
    for (int r = 0; r < 4; ++r) {
        const int sy = clamp((int)iy + r - 1, 0, kInSizes[2] - 1);
        float row = 0.0f;
        for (int s = 0; s < 4; ++s) {
            const int sx = clamp((int)ix + s - 1, 0, kInSizes[3] - 1);
            row += wx[s] * (float)plane[sy * kInSizes[3] + sx];
        }
        sum += wy[r] * row;
    }
    out[i] = (DATA_TYPE)sum;
}
