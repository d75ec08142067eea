// Scales the colour so that the image's average luminance (from the reduced
// sum in sumBuffer) maps to a mid grey; a black image stays as it is.
__kernel void AutoLinearToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer),
                                          srcBufferType(sumBuffer), float gamma)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const int2 size = GET_BUFFER_SIZE(dstBuffer);
    const float average = Luminance(convert_float4(ReadPixel(sumBuffer, 0, 0))) / (float)size.x / (float)size.y;
    const float k = average > 0.0f ? 1.25f / average * pow(118.0f / 255.0f, gamma) : 1.0f;
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(s.xyz * k, s.w));
}
