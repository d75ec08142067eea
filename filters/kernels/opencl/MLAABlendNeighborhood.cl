// Morphological anti-aliasing, neighbourhood blending: each pixel mixes in
// its four neighbours by the cubes of its blending weights (top and left
// from its own weights, bottom and right from the neighbours'), sampling
// bilinearly part of the way toward each. Pixels without weights are
// copied. The weights are rows H ... 2H - 1 of the edge buffer.
__kernel void BlendNeighborhoodKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer),
                                      __global const float4* blend)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(srcBuffer));
    const int2 size = GET_BUFFER_SIZE(srcBuffer);
    const __global float4* weights = blend + (size_t)size.x * (size_t)size.y;
    const size_t at = (size_t)coord.y * (size_t)size.x + (size_t)coord.x;
    const float4 own = weights[at];
    const float bottom = weights[(size_t)min(coord.y + 1, size.y - 1) * (size_t)size.x + (size_t)coord.x].y;
    const float right = weights[(size_t)coord.y * (size_t)size.x + (size_t)min(coord.x + 1, size.x - 1)].w;
    const float4 a = (float4)(own.x, bottom, own.z, right);
    const float4 k = a * a * a;
    const float s = k.x + k.y + k.z + k.w;
    if (s < 0.00001f) {
        WritePixel(dstBuffer, coord.x, coord.y, ReadPixel(srcBuffer, coord.x, coord.y));
        return;
    }
    const float2 fsize = convert_float2(size);
    const float2 t = (convert_float2(coord) + 0.5f) / fsize;
    const float4 colour = k.x * convert_float4(BilinearSample(srcBuffer, t + (float2)(0.0f, -a.x / fsize.y))) +
                          k.y * convert_float4(BilinearSample(srcBuffer, t + (float2)(0.0f, a.y / fsize.y))) +
                          k.z * convert_float4(BilinearSample(srcBuffer, t + (float2)(-a.z / fsize.x, 0.0f))) +
                          k.w * convert_float4(BilinearSample(srcBuffer, t + (float2)(a.w / fsize.x, 0.0f)));
    WritePixel(dstBuffer, coord.x, coord.y, colour / s);
}
