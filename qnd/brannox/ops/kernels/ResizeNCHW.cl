// Nearest-neighbour and bicubic resampling of a dense NCHW tensor, 1-D
// launches over the output's elements.
//
// COORDINATES maps output position x into the input along an axis of `in`
// input and `out` output cells, for scale s = out / in: 1 half-pixel
// (x + 0.5) / s - 0.5, 2 asymmetric x / s, 3 align-corners
// x (in - 1) / (out - 1) (0 for one output), 4 as half-pixel but -0.5 for
// one output. The nearest kernel takes COORDINATES 0 as the cell under the
// output cell's centre, floor((x + 0.5) in / out), and rounds the others by
// ROUNDING: 1 ties to the lower cell, 2 ties to the upper one, 3 floor,
// 4 ceil. The bicubic kernel weighs the 4 x 4 cells around the position
// with the cubic convolution kernel of coefficient CUBIC_A. Cells past the
// edges are clamped.
#if REQUIRE_FP16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#endif

__constant int kInSizes[4] = IN_SIZES;
__constant int kOutSizes[4] = OUT_SIZES;

#ifndef COORDINATES
#define COORDINATES 2
#endif
#ifndef ROUNDING
#define ROUNDING 2
#endif
#ifndef CUBIC_A
#define CUBIC_A (-0.75f)
#endif

static float SourcePosition(int x, int in, int out)
{
    const float scale = (float)out / (float)in;
#if COORDINATES == 1
    return ((float)x + 0.5f) / scale - 0.5f;
#elif COORDINATES == 3
    return out == 1 ? 0.0f : (float)x * (float)(in - 1) / (float)(out - 1);
#elif COORDINATES == 4
    return out == 1 ? -0.5f : ((float)x + 0.5f) / scale - 0.5f;
#else
    return (float)x / scale;
#endif
}

static int NearestCell(int x, int in, int out)
{
#if COORDINATES == 0
    const float cell = floor(((float)x + 0.5f) * (float)in / (float)out);
#else
    const float v = SourcePosition(x, in, out);
#if ROUNDING == 1
    const float cell = ceil(v - 0.5f);
#elif ROUNDING == 2
    const float cell = floor(v + 0.5f);
#elif ROUNDING == 3
    const float cell = floor(v);
#else
    const float cell = ceil(v);
#endif
#endif
    return clamp((int)cell, 0, in - 1);
}

// The output element of this work item as (plane, row, column); false
// past the last one.
static bool OutputPosition(int* nc, int* y, int* x)
{
    const int i = (int)get_global_id(0);
    if (i >= kOutSizes[0] * kOutSizes[1] * kOutSizes[2] * kOutSizes[3])
        return false;
    *x = i % kOutSizes[3];
    *y = (i / kOutSizes[3]) % kOutSizes[2];
    *nc = i / (kOutSizes[3] * kOutSizes[2]);
    return true;
}

__kernel void ResizeNearesNeighborAlignCenterNCHW(__global const DATA_TYPE* restrict in,
                                                  __global DATA_TYPE* restrict out)
{
    int nc, y, x;
    if (!OutputPosition(&nc, &y, &x))
        return;
    const int i = (int)get_global_id(0);
    const int in_y = NearestCell(y, kInSizes[2], kOutSizes[2]);
    const int in_x = NearestCell(x, kInSizes[3], kOutSizes[3]);
    out[i] = in[(nc * kInSizes[2] + in_y) * kInSizes[3] + in_x];
}

// The weights of the cells at -1, 0, 1 and 2 from the position's cell, for
// the position's fraction t past it.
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
    int nc, y, x;
    if (!OutputPosition(&nc, &y, &x))
        return;
    const int i = (int)get_global_id(0);
    const float fx = SourcePosition(x, kInSizes[3], kOutSizes[3]);
    const float fy = SourcePosition(y, kInSizes[2], kOutSizes[2]);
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
