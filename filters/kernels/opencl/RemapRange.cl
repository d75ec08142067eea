// Maps every channel linearly from [lo, hi] onto [dstLo, dstHi]; alpha is
// kept. With AUTO, lo and hi are the image's per-channel minimum and maximum
// (elements 0 and 1 of srcRangeBuffer).
#ifdef AUTO
#define FWX_SOURCE_RANGE srcBufferType(srcRangeBuffer)
#else
#define FWX_SOURCE_RANGE float srcLo, float srcHi
#endif
__kernel void RemapRangeKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), FWX_SOURCE_RANGE, float dstLo,
                               float dstHi)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
#ifdef AUTO
    const float4 lo = convert_float4(ReadPixel(srcRangeBuffer, 0, 0));
    const float4 hi = convert_float4(ReadPixel(srcRangeBuffer, 1, 0));
#else
    const float4 lo = (float4)(srcLo), hi = (float4)(srcHi);
#endif
    float4 d = dstLo + (s - lo) * (dstHi - dstLo) / (hi - lo);
    d.w = s.w;
    WritePixel(dstBuffer, coord.x, coord.y, d);
}
