// Copies every element of a 4-D tensor to the same (n, c, y, x) position of
// another: both addressed through their strides given in N, C, H, W order,
// so one kernel converts NCHW and NHWC both ways and places a tensor at an
// element offset inside a larger one. 3-D launch over (N * C, H, W).
#if REQUIRE_FP16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#endif

__constant int kDims[4] = DIMS;
__constant int kInStrides[4] = IN_STRIDES;
__constant int kOutStrides[4] = OUT_STRIDES;

__kernel void Transpose4D(__global const DATA_TYPE* restrict in, __global DATA_TYPE* restrict out)
{
    const int n = (int)get_global_id(0) / kDims[1];
    const int c = (int)get_global_id(0) % kDims[1];
    const int y = (int)get_global_id(1);
    const int x = (int)get_global_id(2);
    if (n >= kDims[0] || y >= kDims[2] || x >= kDims[3])
        return;
    const int src = IN_OFFSET + n * kInStrides[0] + c * kInStrides[1] + y * kInStrides[2] + x * kInStrides[3];
    const int dst = OUT_OFFSET + n * kOutStrides[0] + c * kOutStrides[1] + y * kOutStrides[2] + x * kOutStrides[3];
    out[dst] = in[src];
}
