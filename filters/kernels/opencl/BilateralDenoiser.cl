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


#if INPUTS_NUM == 0
// Without guides every weight is 1: the mean of the un-premultiplied colour
// over the clamped window. A work-item takes BOX_PIXELS pixels of a row and
// BOX_ROWS rows: with a four-float input away from the side borders each
// input row is summed along x once, in one float16 for the four pixels'
// channels, and the last (2 radius + 1) row sums are kept for the sums down
// the columns. Other work-items, and strips holding a NaN or an infinity
// (which read as a zero pixel), sum the window per pixel.
#define BOX_PIXELS 4
#define BOX_ROWS 16
#define BOX_SIDE (2 * radius + 1)

static inline void BoxMean(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    const int2 size = GET_BUFFER_SIZE(dstBuffer);
    const int x0 = (int)get_global_id(0) * BOX_PIXELS;
    const int y0 = (int)get_global_id(1) * BOX_ROWS;
    if (x0 >= size.x || y0 >= size.y)
        return;
    const int2 limit = min(size, GET_BUFFER_SIZE(srcBuffer)) - 1;
    const float scale = 1.0f / (float)(BOX_SIDE * BOX_SIDE);
#if FWX_FLOAT4_IMAGE(srcBuffer)
    if (x0 >= radius && x0 + BOX_PIXELS - 1 + radius <= limit.x) {
        const int width = GET_BUFFER_SIZE(srcBuffer).x;
        float16 rows[BOX_SIDE];
        int16 special = (int16)(0);
        for (int k = 0; k < BOX_ROWS + 2 * radius; ++k) {
            const int y = clamp(y0 - radius + k, 0, limit.y);
            const __global float* row = srcBuffer + ((size_t)y * (size_t)width + (size_t)x0) * 4;
            float16 sum = (float16)(0.0f);
            for (int i = -radius; i <= radius; ++i) {
                const float16 v = vload16(0, row + i * 4);
                special |= fwxSpecial16(v);
                sum += v / (float16)(v.s3333, v.s7777, v.sbbbb, v.sffff);
            }
            rows[k % BOX_SIDE] = sum;
            const int y1 = y0 + k - 2 * radius;
            if (k >= 2 * radius && y1 < size.y) {
                float16 total = rows[0];
                for (int j = 1; j < BOX_SIDE; ++j)
                    total += rows[j];
                total *= scale;
                total.s37bf = (float4)(1.0f);
                WritePixelRow4(dstBuffer, x0, y1, total, BOX_PIXELS);
            }
        }
        if (!any(special))
            return;
    }
#endif
    for (int y = y0; y < min(y0 + BOX_ROWS, size.y); ++y)
        for (int x = x0; x < min(x0 + BOX_PIXELS, size.x); ++x) {
            float3 sum = (float3)(0.0f);
            for (int j = -radius; j <= radius; ++j)
                for (int i = -radius; i <= radius; ++i) {
                    const float4 v = convert_float4(
                        ReadPixel(srcBuffer, clamp(x + i, 0, limit.x), clamp(y + j, 0, limit.y)));
                    sum += v.xyz / v.w;
                }
            WritePixel(dstBuffer, x, y, (float4)(sum * scale, 1.0f));
        }
}

#endif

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
#if INPUTS_NUM == 0
    BoxMean(srcBuffer, dstBuffer);
#else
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
#endif
}
