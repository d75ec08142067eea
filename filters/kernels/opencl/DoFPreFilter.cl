// Depth of field, pass 2: colour and circle of confusion over the four
// diagonal half-pixel neighbours. Colours are weighted by their circle of
// confusion and damped where they are bright; the circle of confusion is
// the one of largest magnitude, in units of the image height.
__kernel void PreFilter(srcBufferType(srcBuffer), srcBufferType(srcCoCBuffer), dstBufferType(dstBuffer),
                        float maxCoCRadius)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(srcBuffer));
    const float2 size = convert_float2(GET_BUFFER_SIZE(srcBuffer));
    const float2 uv = (convert_float2(coord) + 0.5f) / size;
    const float2 offsets[4] = {(float2)(-0.5f, -0.5f), (float2)(0.5f, -0.5f), (float2)(-0.5f, 0.5f),
                               (float2)(0.5f, 0.5f)};
    float3 colour = (float3)(0.0f);
    float total = 0.0f, cocMin = FLT_MAX, cocMax = -FLT_MAX;
    for (int k = 0; k < 4; ++k) {
        const float2 at = uv + offsets[k] / size;
        const float4 c = convert_float4(BilinearSample(srcBuffer, at));
        const float coc = convert_float4(BilinearSample(srcCoCBuffer, at)).x;
        const float w = fabs(coc) / (max(c.x, max(c.y, c.z)) + 1.0f);
        colour += c.xyz * w;
        total += w;
        cocMin = min(cocMin, coc);
        cocMax = max(cocMax, coc);
    }
    colour /= max(total, FLT_MIN);
    const float coc = (-cocMin > cocMax ? cocMin : cocMax) * maxCoCRadius;
    colour *= smoothstep(0.0f, 2.0f / size.y, fabs(coc));
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(colour, coc));
}
