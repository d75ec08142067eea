// Divides the colour by the image's largest colour channel value (from the
// reduced maximum in maxBuffer); a black image stays as it is.
__kernel void MaxWhiteToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), srcBufferType(maxBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float4 top = convert_float4(ReadPixel(maxBuffer, 0, 0));
    const float m = max(max(top.x, top.y), top.z);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(m > 0.0f ? s.xyz * (1.0f / m) : s.xyz, s.w));
}
