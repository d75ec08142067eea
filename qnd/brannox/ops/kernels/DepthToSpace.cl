// Moves blocks of BLOCK_SIZE x BLOCK_SIZE channels into space: input
// channel (by * B + bx) * step + k (depth-column-row order), or
// k * B * B + by * B + bx when CRD_ORDER is 1 (column-row-depth), lands in
// output channel k at (by, bx) inside each block. 1-D launch over the
// input's elements.
#if REQUIRE_FP16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#endif

__constant int kInSizes[4] = IN_SIZES;
__constant int kOutStrides[4] = OUT_STRIDES;

#ifndef CRD_ORDER
#define CRD_ORDER 0
#endif

__kernel void DepthToSpace(__global const DATA_TYPE* restrict in, __global DATA_TYPE* restrict out)
{
    const int i = (int)get_global_id(0);
    if (i >= kInSizes[0] * kInSizes[1] * kInSizes[2] * kInSizes[3])
        return;
    const int x = i % kInSizes[3];
    const int y = (i / kInSizes[3]) % kInSizes[2];
    const int c = (i / (kInSizes[3] * kInSizes[2])) % kInSizes[1];
    const int n = i / (kInSizes[3] * kInSizes[2] * kInSizes[1]);
    const int step = kInSizes[1] / BLOCK_SIZE / BLOCK_SIZE;
#if CRD_ORDER
    const int out_c = c / (BLOCK_SIZE * BLOCK_SIZE);
    const int t = c % (BLOCK_SIZE * BLOCK_SIZE);
#else
    const int out_c = c % step;
    const int t = c / step;
#endif
    const int out_x = x * BLOCK_SIZE + t % BLOCK_SIZE;
    const int out_y = y * BLOCK_SIZE + (t / BLOCK_SIZE) % BLOCK_SIZE;
    out[n * kOutStrides[0] + out_c * kOutStrides[1] + out_y * kOutStrides[2] + out_x * kOutStrides[3]] = in[i];
}
