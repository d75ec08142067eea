// Cross-bilateral filter of the un-premultiplied colour, weighted by the
// distance of INPUTS_NUM guide images (at most six) to their value at the
// centre pixel.
#ifndef INPUTS_NUM
#define INPUTS_NUM 0
#endif
#if INPUTS_NUM > 6
#error "Internal error: too many inputs (at most 6 guide images)"
#endif
#ifndef radius
#define radius 5
#endif
#define BILATERAL_WINDOW (BLOCK_SIZE + 2 * radius)

#define GUIDE(k, x, y) convert_float4(ReadPixel(inputImage##k, (x), (y)))
#define GUIDE_VALUE(k, x, y) (GUIDE(k, x, y).xyz / GUIDE(k, x, y).w)
#define GUIDE_WEIGHT(k)                                                              \
    {                                                                                \
        const float3 d = GUIDE_VALUE(k, cx, cy) - centre##k;                         \
        weight *= exp(-0.5f * dot(d, d) / sigma##k);                                 \
    }

__kernel void BilateralFilterKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer)
#if INPUTS_NUM > 0
    , IMAGE_ARRAY(inputImage, INPUTS_NUM), FLOAT_ARRAY(sigma, INPUTS_NUM)
#endif
)
{
    __local vec4 window[BILATERAL_WINDOW * BILATERAL_WINDOW];
    FillLocalWindow(window, srcBuffer, radius);
    const int2 coord = FWX_GLOBAL_COORD(GET_BUFFER_SIZE(dstBuffer));
    const int2 size = GET_BUFFER_SIZE(dstBuffer);
    if (coord.x >= size.x || coord.y >= size.y)
        return;
    const int2 limit = min(size, GET_BUFFER_SIZE(srcBuffer)) - 1;
    const int x0 = (int)get_group_id(0) * BLOCK_SIZE - radius;
    const int y0 = (int)get_group_id(1) * BLOCK_SIZE - radius;
#if INPUTS_NUM > 0
    const float3 centre0 = GUIDE_VALUE(0, coord.x, coord.y);
#endif
#if INPUTS_NUM > 1
    const float3 centre1 = GUIDE_VALUE(1, coord.x, coord.y);
#endif
#if INPUTS_NUM > 2
    const float3 centre2 = GUIDE_VALUE(2, coord.x, coord.y);
#endif
#if INPUTS_NUM > 3
    const float3 centre3 = GUIDE_VALUE(3, coord.x, coord.y);
#endif
#if INPUTS_NUM > 4
    const float3 centre4 = GUIDE_VALUE(4, coord.x, coord.y);
#endif
#if INPUTS_NUM > 5
    const float3 centre5 = GUIDE_VALUE(5, coord.x, coord.y);
#endif
    float3 sum = (float3)(0.0f);
    float total = 0.0f;
    for (int j = -radius; j <= radius; ++j)
        for (int i = -radius; i <= radius; ++i) {
            const int cx = clamp(coord.x + i, 0, limit.x);
            const int cy = clamp(coord.y + j, 0, limit.y);
            const float4 v = convert_float4(window[(cy - y0) * BILATERAL_WINDOW + (cx - x0)]);
            float weight = 1.0f;
#if INPUTS_NUM > 0
            GUIDE_WEIGHT(0)
#endif
#if INPUTS_NUM > 1
            GUIDE_WEIGHT(1)
#endif
#if INPUTS_NUM > 2
            GUIDE_WEIGHT(2)
#endif
#if INPUTS_NUM > 3
            GUIDE_WEIGHT(3)
#endif
#if INPUTS_NUM > 4
            GUIDE_WEIGHT(4)
#endif
#if INPUTS_NUM > 5
            GUIDE_WEIGHT(5)
#endif
            sum += v.xyz / v.w * weight;
            total += weight;
        }
    const float3 colour = total > 0.0f ? sum / total : (float3)(0.0f);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(colour, 1.0f));
}
