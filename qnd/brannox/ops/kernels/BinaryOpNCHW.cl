// out = OPERATION(in1, in2) per element of a 4-D output, each operand
// addressed through its own strides in N, C, H, W order (0 on a broadcast
// axis). 3-D launch over (N * C, H, W) of the output.
#if REQUIRE_FP16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#endif

__constant int kDims[4] = DIMS;
__constant int kIn1Strides[4] = IN1_STRIDES;
__constant int kIn2Strides[4] = IN2_STRIDES;
__constant int kOutStrides[4] = OUT_STRIDES;

__kernel void BinaryOpNCHW(__global const DATA_TYPE* restrict in1, __global const DATA_TYPE* restrict in2,
                           __global DATA_TYPE* restrict out)
{
    const int n = (int)get_global_id(0) / kDims[1];
    const int c = (int)get_global_id(0) % kDims[1];
    const int y = (int)get_global_id(1);
    const int x = (int)get_global_id(2);
    if (n >= kDims[0] || y >= kDims[2] || x >= kDims[3])
        return;
    const DATA_TYPE a = in1[n * kIn1Strides[0] + c * kIn1Strides[1] + y * kIn1Strides[2] + x * kIn1Strides[3]];
    const DATA_TYPE b = in2[n * kIn2Strides[0] + c * kIn2Strides[1] + y * kIn2Strides[2] + x * kIn2Strides[3]];
    out[n * kOutStrides[0] + c * kOutStrides[1] + y * kOutStrides[2] + x * kOutStrides[3]] = OPERATION(a, b);
}
