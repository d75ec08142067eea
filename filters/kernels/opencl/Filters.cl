// Small kernels of several filter types.

// The device's error on five operations: both images as arrays of floats,
// one work-item writes 1 / a, b squared, c to the 2.5, ln d and e to the e.
#define FWX_IS_float 1
#define FWX_IS_FLOATS(buffer) FWX_PASTE2(FWX_IS_, buffer##_COMP_TYPE)
__kernel void MathTestKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
#if FWX_IS_FLOATS(srcBuffer) && FWX_IS_FLOATS(dstBuffer)
    if (get_global_id(0) != 0 || get_global_id(1) != 0)
        return;
    if (srcBuffer_Res.x * srcBuffer_Res.y * srcBuffer_COMP_NUM < 5 ||
        dstBuffer_Res.x * dstBuffer_Res.y * dstBuffer_COMP_NUM < 5)
        return;
    dstBuffer[0] = 1.0f / srcBuffer[0];
    dstBuffer[1] = srcBuffer[1] * srcBuffer[1];
    dstBuffer[2] = pow(srcBuffer[2], 2.5f);
    dstBuffer[3] = log(srcBuffer[3]);
    dstBuffer[4] = exp(srcBuffer[4]);
#endif
}
