// Reinhard's photographic operator with the image's average luminance taken
// from the reduced sum in sumBuffer.
__kernel void Reinhard02ToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer),
                                          srcBufferType(sumBuffer), float gamma, float preScale, float postScale,
                                          float burn)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const int2 size = GET_BUFFER_SIZE(dstBuffer);
    const float average = Luminance(convert_float4(ReadPixel(sumBuffer, 0, 0))) / (float)size.x / (float)size.y;
    const float yw = preScale * 0.1f * burn;
    const float scale = postScale * preScale * 0.1f / average;
    const float l = Luminance(s);
    const float4 p = (float4)(s.xyz * (scale * (1.0f + l / (yw * yw)) / (1.0f + l)), s.w);
    WritePixel(dstBuffer, coord.x, coord.y, ApplyGamma(p, gamma));
}
