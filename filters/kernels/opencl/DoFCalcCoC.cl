// Depth of field, pass 1: the signed circle of confusion of each pixel as a
// fraction of maxCoCRadius (negative in front of the focus plane), from the
// depth in the first channel of the depth image.
__kernel void CalcCoC(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float focusD, float lensCoefficient,
                      float maxCoCRadiusRCP)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(srcBuffer));
    const float depth = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y)).x;
    const float coc = (depth - focusD) * lensCoefficient / max(depth, FLT_MIN);
    const float v = clamp(coc * maxCoCRadiusRCP, -1.0f, 1.0f);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(v));
}
