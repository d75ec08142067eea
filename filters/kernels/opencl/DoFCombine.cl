// Depth of field, pass 5: the smoothed bokeh over the sharp input, by the
// far-field alpha of the pixel's circle of confusion (in pixels) and the
// near-field alpha of the bokeh.
__kernel void Combine(srcBufferType(srcBuffer), srcBufferType(srcDoFBuffer), srcBufferType(srcCoCBuffer),
                      dstBufferType(dstBuffer), float maxCoCRadius)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(srcBuffer));
    const float2 size = convert_float2(GET_BUFFER_SIZE(srcBuffer));
    const float4 dof = convert_float4(ReadPixel(srcDoFBuffer, coord.x, coord.y));
    const float coc = convert_float4(ReadPixel(srcCoCBuffer, coord.x, coord.y)).x * maxCoCRadius * size.y;
    const float ffa = smoothstep(2.0f, 4.0f, coc);
    const float a = max(dof.x, max(dof.y, dof.z));
    const float4 input = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    WritePixel(dstBuffer, coord.x, coord.y, mix(input, (float4)(dof.xyz, a), ffa + dof.w - ffa * dof.w));
}
