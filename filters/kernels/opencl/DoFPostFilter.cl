// Depth of field, pass 4: a tent filter, the mean of four bilinear samples
// at the diagonal half-pixel offsets.
__kernel void PostFilter(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(srcBuffer));
    const float2 size = convert_float2(GET_BUFFER_SIZE(srcBuffer));
    const float2 uv = (convert_float2(coord) + 0.5f) / size;
    const float2 h = 0.5f / size;
    const float4 sum = convert_float4(BilinearSample(srcBuffer, uv + (float2)(-h.x, -h.y))) +
                       convert_float4(BilinearSample(srcBuffer, uv + (float2)(h.x, -h.y))) +
                       convert_float4(BilinearSample(srcBuffer, uv + (float2)(-h.x, h.y))) +
                       convert_float4(BilinearSample(srcBuffer, uv + (float2)(h.x, h.y)));
    WritePixel(dstBuffer, coord.x, coord.y, sum * 0.25f);
}
