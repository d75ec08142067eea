// Strided slice of a 4-D tensor: output coordinate o_k reads input
// coordinate SLICE_BEGINS[k] + SLICE_STRIDES[k] * o_k; the output is written
// densely. 1-D launch over the output's elements.
#if REQUIRE_FP16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#endif

__constant int kInStrides[4] = IN_STRIDES;
__constant int kOutStrides[4] = OUT_STRIDES;
__constant int kOutSizes[4] = OUT_SIZES;
__constant int kBegins[4] = SLICE_BEGINS;
__constant int kSteps[4] = SLICE_STRIDES;

__kernel void SliceNCHW(__global const DATA_TYPE* restrict in, __global DATA_TYPE* restrict out)
{
    const int i = (int)get_global_id(0);
    if (i >= kOutSizes[0] * kOutSizes[1] * kOutSizes[2] * kOutSizes[3])
        return;
    int rest = i;
    int src = 0;
    for (int k = 3; k >= 0; --k) {
        const int o = rest % kOutSizes[k];
        rest /= kOutSizes[k];
        src += kInStrides[k] * (kBegins[k] + kSteps[k] * o);
    }
    out[i] = in[src];
}
