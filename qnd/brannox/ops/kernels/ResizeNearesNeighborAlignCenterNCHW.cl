// Nearest-neighbour resampling of a dense NCHW tensor, sampling at pixel
// centres. 1-D launch over the output's elements.
#if REQUIRE_FP16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#endif

__constant int kInSizes[4] = IN_SIZES;
__constant int kOutSizes[4] = OUT_SIZES;

__kernel void ResizeNearesNeighborAlignCenterNCHW(__global const DATA_TYPE* restrict in,
                                                  __global DATA_TYPE* restrict out)
{
    const int i = (int)get_global_id(0);
    if (i >= kOutSizes[0] * kOutSizes[1] * kOutSizes[2] * kOutSizes[3])
        return;
    const int x = i % kOutSizes[3];
    const int y = (i / kOutSizes[3]) % kOutSizes[2];
    const int nc = i / (kOutSizes[3] * kOutSizes[2]);
    const int in_y = clamp((int)floor(((float)y + 0.5f) * (float)kInSizes[2] / (float)kOutSizes[2]), 0, kInSizes[2] - 1);
    const int in_x = clamp((int)floor(((float)x + 0.5f) * (float)kInSizes[3] / (float)kOutSizes[3]), 0, kInSizes[3] - 1);
    out[i] = in[(nc * kInSizes[2] + in_y) * kInSizes[3] + in_x];
}
