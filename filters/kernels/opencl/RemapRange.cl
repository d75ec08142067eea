// Maps every channel linearly from [lo, hi] onto [dstLo, dstHi]; alpha is
// kept. With AUTO, lo and hi are the image's per-channel minimum and maximum
// (elements 0 and 1 of srcRangeBuffer).
//
// The two forms are two kernels of one name, each with its parameters
// written out: the per-pixel form comes first, since a joined run takes the
// first kernel of the name from the text, and only that form can be joined.
#ifndef AUTO
__kernel void RemapRangeKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float srcLo, float srcHi,
                               float dstLo, float dstHi)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float4 lo = (float4)(srcLo), hi = (float4)(srcHi);
    float4 d = dstLo + (s - lo) * (dstHi - dstLo) / (hi - lo);
    d.w = s.w;
    WritePixel(dstBuffer, coord.x, coord.y, d);
}
#else
__kernel void RemapRangeKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), srcBufferType(srcRangeBuffer),
                               float dstLo, float dstHi)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float4 lo = convert_float4(ReadPixel(srcRangeBuffer, 0, 0));
    const float4 hi = convert_float4(ReadPixel(srcRangeBuffer, 1, 0));
    float4 d = dstLo + (s - lo) * (dstHi - dstLo) / (hi - lo);
    d.w = s.w;
    WritePixel(dstBuffer, coord.x, coord.y, d);
}
#endif
