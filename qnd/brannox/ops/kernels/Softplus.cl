// out = log(1 + exp(-|v|)) + max(v, 0), which does not overflow for large
// v. 1-D launch over the elements.
#if REQUIRE_FP16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#endif

__constant int kInSizes[4] = IN_SIZES;

__kernel void Softplus(__global const DATA_TYPE* restrict in, __global DATA_TYPE* restrict out)
{
    const int i = (int)get_global_id(0);
    if (i >= kInSizes[0] * kInSizes[1] * kInSizes[2] * kInSizes[3])
        return;
    const DATA_TYPE v = in[i];
    const DATA_TYPE zero = (DATA_TYPE)0;
    out[i] = log((DATA_TYPE)1 + exp(-fabs(v))) + fmax(v, zero);
}
