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

// Grey image of a shadow catcher: c = z / w shaded by 1 - x / y.
#define SHADOW_CATCHER_EPS 1.0e-6f
__kernel void ShadowCatcherKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    float4 v = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    v.w = max(SHADOW_CATCHER_EPS, v.w);
    v.y = max(SHADOW_CATCHER_EPS, v.y);
    const float a = v.x / v.y;
    const float c = v.z / v.w;
    const float grey = c * (1.0f - a);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(grey, grey, grey, 1.0f));
}
