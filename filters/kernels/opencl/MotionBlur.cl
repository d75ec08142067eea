// Motion blur and emboss over the (2 RADIUS + 1) squared window of clamped
// neighbours. A window that fits in local memory is read into it once per
// work-group; a larger one is read from the image directly.
#ifndef RADIUS
#define RADIUS 1
#endif

#if LOCAL_WINDOW_FITS(RADIUS)
#define FWX_WINDOW_DECLARE(window)                                                \
    __local vec4 window[(BLOCK_SIZE + 2 * RADIUS) * (BLOCK_SIZE + 2 * RADIUS)]; \
    FillLocalWindow(window, srcBuffer, RADIUS)
#define FWX_NEIGHBOUR(window, coord, i, j) convert_float4(LocalWindowAt(window, RADIUS, i, j))
#else
#define FWX_WINDOW_DECLARE(window) const int window = 0
#define FWX_NEIGHBOUR(window, coord, i, j)                                                         \
    convert_float4(ReadPixel(srcBuffer, clamp((coord).x + (i), 0, GET_BUFFER_SIZE(srcBuffer).x - 1), \
                             clamp((coord).y + (j), 0, GET_BUFFER_SIZE(srcBuffer).y - 1)))
#endif

// Weights exp(-d d) with d = i direction.y - j direction.x: the distance
// (for a unit direction) of the offset from the line of motion.
__kernel void MotionBlurKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float2 direction)
{
    FWX_WINDOW_DECLARE(window);
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    float4 sum = (float4)(0.0f);
    float total = 0.0f;
    for (int j = -RADIUS; j <= RADIUS; ++j)
        for (int i = -RADIUS; i <= RADIUS; ++i) {
            const float d = (float)i * direction.y - (float)j * direction.x;
            const float w = exp(-d * d);
            sum += w * FWX_NEIGHBOUR(window, coord, i, j);
            total += w;
        }
    WritePixel(dstBuffer, coord.x, coord.y, sum / total);
}

// Coefficients -1 below the anti-diagonal (i + j < 0), +1 above it, 0 on it;
// grey luma(T) / (R R) + 0.5, the divisor at least 1 (radius 0 gives 0.5).
__kernel void EmbosKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    FWX_WINDOW_DECLARE(window);
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    float4 t = (float4)(0.0f);
    for (int j = -RADIUS; j <= RADIUS; ++j)
        for (int i = -RADIUS; i <= RADIUS; ++i) {
            if (i + j < 0)
                t -= FWX_NEIGHBOUR(window, coord, i, j);
            else if (i + j > 0)
                t += FWX_NEIGHBOUR(window, coord, i, j);
        }
    const float v = Luminance(t) / (float)max(1, RADIUS * RADIUS) + 0.5f;
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(v, v, v, t.w));
}
