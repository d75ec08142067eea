// Median of the (2 RADIUS + 1) squared window, per colour channel; alpha 1.
// Window coordinates are clamped into the image.
//
// Radius 1 and 2 select the median with a fixed exchange network (19 and 99
// min / max pairs, the networks that sort just far enough to place the
// middle element), and a work-item takes MEDIAN_PIXELS pixels of a row:
// with a four-float input away from the borders, and every value of the
// window finite, the pixels' channels sit side by side in one float16 and
// each exchange is one vector min and max. Other work-items run the same
// network per pixel on the pixel reads, so both give the same median.
// Larger radii sort part of the window held in group-local memory.
#ifndef RADIUS
#define RADIUS 1
#endif
#define MEDIAN_SIDE (2 * RADIUS + 1)
#define MEDIAN_COUNT (MEDIAN_SIDE * MEDIAN_SIDE)

#if RADIUS <= 2

#define MEDIAN_PIXELS 4
#define MEDIAN_EXCHANGE(v, a, b)                      \
    {                                                 \
        const MEDIAN_T fwxLow = min(v[a], v[b]);      \
        v[b] = max(v[a], v[b]);                       \
        v[a] = fwxLow;                                \
    }

#if RADIUS == 0
#define MEDIAN_NETWORK(v)
#elif RADIUS == 1
#define MEDIAN_NETWORK(v)                                                                                      \
    MEDIAN_EXCHANGE(v, 1, 2) MEDIAN_EXCHANGE(v, 4, 5) MEDIAN_EXCHANGE(v, 7, 8) MEDIAN_EXCHANGE(v, 0, 1)         \
    MEDIAN_EXCHANGE(v, 3, 4) MEDIAN_EXCHANGE(v, 6, 7) MEDIAN_EXCHANGE(v, 1, 2) MEDIAN_EXCHANGE(v, 4, 5)         \
    MEDIAN_EXCHANGE(v, 7, 8) MEDIAN_EXCHANGE(v, 0, 3) MEDIAN_EXCHANGE(v, 5, 8) MEDIAN_EXCHANGE(v, 4, 7)         \
    MEDIAN_EXCHANGE(v, 3, 6) MEDIAN_EXCHANGE(v, 1, 4) MEDIAN_EXCHANGE(v, 2, 5) MEDIAN_EXCHANGE(v, 4, 7)         \
    MEDIAN_EXCHANGE(v, 4, 2) MEDIAN_EXCHANGE(v, 6, 4) MEDIAN_EXCHANGE(v, 4, 2)
#else
#define MEDIAN_NETWORK(v)                                                                                      \
    MEDIAN_EXCHANGE(v, 0, 1) MEDIAN_EXCHANGE(v, 3, 4) MEDIAN_EXCHANGE(v, 2, 4) MEDIAN_EXCHANGE(v, 2, 3)         \
    MEDIAN_EXCHANGE(v, 6, 7) MEDIAN_EXCHANGE(v, 5, 7) MEDIAN_EXCHANGE(v, 5, 6) MEDIAN_EXCHANGE(v, 9, 10)        \
    MEDIAN_EXCHANGE(v, 8, 10) MEDIAN_EXCHANGE(v, 8, 9) MEDIAN_EXCHANGE(v, 12, 13) MEDIAN_EXCHANGE(v, 11, 13)    \
    MEDIAN_EXCHANGE(v, 11, 12) MEDIAN_EXCHANGE(v, 15, 16) MEDIAN_EXCHANGE(v, 14, 16) MEDIAN_EXCHANGE(v, 14, 15) \
    MEDIAN_EXCHANGE(v, 18, 19) MEDIAN_EXCHANGE(v, 17, 19) MEDIAN_EXCHANGE(v, 17, 18) MEDIAN_EXCHANGE(v, 21, 22) \
    MEDIAN_EXCHANGE(v, 20, 22) MEDIAN_EXCHANGE(v, 20, 21) MEDIAN_EXCHANGE(v, 23, 24) MEDIAN_EXCHANGE(v, 2, 5)   \
    MEDIAN_EXCHANGE(v, 3, 6) MEDIAN_EXCHANGE(v, 0, 6) MEDIAN_EXCHANGE(v, 0, 3) MEDIAN_EXCHANGE(v, 4, 7)         \
    MEDIAN_EXCHANGE(v, 1, 7) MEDIAN_EXCHANGE(v, 1, 4) MEDIAN_EXCHANGE(v, 11, 14) MEDIAN_EXCHANGE(v, 8, 14)      \
    MEDIAN_EXCHANGE(v, 8, 11) MEDIAN_EXCHANGE(v, 12, 15) MEDIAN_EXCHANGE(v, 9, 15) MEDIAN_EXCHANGE(v, 9, 12)    \
    MEDIAN_EXCHANGE(v, 13, 16) MEDIAN_EXCHANGE(v, 10, 16) MEDIAN_EXCHANGE(v, 10, 13) MEDIAN_EXCHANGE(v, 20, 23) \
    MEDIAN_EXCHANGE(v, 17, 23) MEDIAN_EXCHANGE(v, 17, 20) MEDIAN_EXCHANGE(v, 21, 24) MEDIAN_EXCHANGE(v, 18, 24) \
    MEDIAN_EXCHANGE(v, 18, 21) MEDIAN_EXCHANGE(v, 19, 22) MEDIAN_EXCHANGE(v, 8, 17) MEDIAN_EXCHANGE(v, 9, 18)   \
    MEDIAN_EXCHANGE(v, 0, 18) MEDIAN_EXCHANGE(v, 0, 9) MEDIAN_EXCHANGE(v, 10, 19) MEDIAN_EXCHANGE(v, 1, 19)     \
    MEDIAN_EXCHANGE(v, 1, 10) MEDIAN_EXCHANGE(v, 11, 20) MEDIAN_EXCHANGE(v, 2, 20) MEDIAN_EXCHANGE(v, 2, 11)    \
    MEDIAN_EXCHANGE(v, 12, 21) MEDIAN_EXCHANGE(v, 3, 21) MEDIAN_EXCHANGE(v, 3, 12) MEDIAN_EXCHANGE(v, 13, 22)   \
    MEDIAN_EXCHANGE(v, 4, 22) MEDIAN_EXCHANGE(v, 4, 13) MEDIAN_EXCHANGE(v, 14, 23) MEDIAN_EXCHANGE(v, 5, 23)    \
    MEDIAN_EXCHANGE(v, 5, 14) MEDIAN_EXCHANGE(v, 15, 24) MEDIAN_EXCHANGE(v, 6, 24) MEDIAN_EXCHANGE(v, 6, 15)    \
    MEDIAN_EXCHANGE(v, 7, 16) MEDIAN_EXCHANGE(v, 7, 19) MEDIAN_EXCHANGE(v, 13, 21) MEDIAN_EXCHANGE(v, 15, 23)   \
    MEDIAN_EXCHANGE(v, 7, 13) MEDIAN_EXCHANGE(v, 7, 15) MEDIAN_EXCHANGE(v, 1, 9) MEDIAN_EXCHANGE(v, 3, 11)      \
    MEDIAN_EXCHANGE(v, 5, 17) MEDIAN_EXCHANGE(v, 11, 17) MEDIAN_EXCHANGE(v, 9, 17) MEDIAN_EXCHANGE(v, 4, 10)    \
    MEDIAN_EXCHANGE(v, 6, 12) MEDIAN_EXCHANGE(v, 7, 14) MEDIAN_EXCHANGE(v, 4, 6) MEDIAN_EXCHANGE(v, 4, 7)       \
    MEDIAN_EXCHANGE(v, 12, 14) MEDIAN_EXCHANGE(v, 10, 14) MEDIAN_EXCHANGE(v, 6, 7) MEDIAN_EXCHANGE(v, 10, 12)   \
    MEDIAN_EXCHANGE(v, 6, 10) MEDIAN_EXCHANGE(v, 6, 17) MEDIAN_EXCHANGE(v, 12, 17) MEDIAN_EXCHANGE(v, 7, 17)    \
    MEDIAN_EXCHANGE(v, 7, 10) MEDIAN_EXCHANGE(v, 12, 18) MEDIAN_EXCHANGE(v, 7, 12) MEDIAN_EXCHANGE(v, 10, 18)   \
    MEDIAN_EXCHANGE(v, 12, 20) MEDIAN_EXCHANGE(v, 10, 20) MEDIAN_EXCHANGE(v, 10, 12)
#endif
#define MEDIAN_CENTRE (MEDIAN_COUNT / 2)

static inline void MedianSpan(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    const int2 size = GET_BUFFER_SIZE(dstBuffer);
    const int x0 = (int)get_global_id(0) * MEDIAN_PIXELS;
    const int y = (int)get_global_id(1);
    if (x0 >= size.x || y >= size.y)
        return;
    const int2 limit = min(size, GET_BUFFER_SIZE(srcBuffer)) - 1;
#if FWX_FLOAT4_IMAGE(srcBuffer)
    if (x0 >= RADIUS && x0 + MEDIAN_PIXELS - 1 + RADIUS <= limit.x && y >= RADIUS && y + RADIUS <= limit.y) {
#define MEDIAN_T float16
        const int stride = GET_BUFFER_SIZE(srcBuffer).x * 4;
        const __global float* centre = srcBuffer + ((size_t)y * (size_t)GET_BUFFER_SIZE(srcBuffer).x + x0) * 4;
        float16 v[MEDIAN_COUNT];
        int16 special = (int16)(0);
        int n = 0;
        for (int j = -RADIUS; j <= RADIUS; ++j)
            for (int i = -RADIUS; i <= RADIUS; ++i, ++n) {
                v[n] = vload16(0, centre + j * stride + i * 4);
                special |= fwxSpecial16(v[n]);
            }
        // A NaN or an infinity reads as a zero pixel: the per-pixel path
        // below does that.
        if (!any(special)) {
            MEDIAN_NETWORK(v)
            float16 m = v[MEDIAN_CENTRE];
            m.s3 = 1.0f;
            m.s7 = 1.0f;
            m.sb = 1.0f;
            m.sf = 1.0f;
            WritePixelRow4(dstBuffer, x0, y, m, MEDIAN_PIXELS);
            return;
        }
#undef MEDIAN_T
    }
#endif
#define MEDIAN_T float4
    for (int p = 0; p < MEDIAN_PIXELS && x0 + p < size.x; ++p) {
        const int x = x0 + p;
        float4 v[MEDIAN_COUNT];
        int n = 0;
        for (int j = -RADIUS; j <= RADIUS; ++j)
            for (int i = -RADIUS; i <= RADIUS; ++i, ++n)
                v[n] = convert_float4(ReadPixel(srcBuffer, clamp(x + i, 0, limit.x), clamp(y + j, 0, limit.y)));
        MEDIAN_NETWORK(v)
        WritePixel(dstBuffer, x, y, (float4)(v[MEDIAN_CENTRE].xyz, 1.0f));
    }
#undef MEDIAN_T
}

#else

#define MEDIAN_PIXELS 1
#define MEDIAN_WINDOW (BLOCK_SIZE + 2 * RADIUS)

// Selection sort of v up to the centre of the sorted order.
static inline float MedianOf(float* v)
{
    const int centre = RADIUS + RADIUS * MEDIAN_SIDE;
    for (int i = 0; i <= centre; ++i) {
        int best = i;
        for (int j = i + 1; j < MEDIAN_COUNT; ++j)
            if (v[j] < v[best])
                best = j;
        const float t = v[i];
        v[i] = v[best];
        v[best] = t;
    }
    return v[centre];
}

#endif

__kernel void MedianDenoiserKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
#if RADIUS <= 2
    MedianSpan(srcBuffer, dstBuffer);
#else
    __local vec4 window[MEDIAN_WINDOW * MEDIAN_WINDOW];
    FillLocalWindow(window, srcBuffer, RADIUS);
    const int2 coord = FWX_GLOBAL_COORD(GET_BUFFER_SIZE(dstBuffer));
    const int2 size = GET_BUFFER_SIZE(dstBuffer);
    if (coord.x >= size.x || coord.y >= size.y)
        return;
    const int2 limit = min(size, GET_BUFFER_SIZE(srcBuffer)) - 1;
    const int x0 = (int)get_group_id(0) * BLOCK_SIZE - RADIUS;
    const int y0 = (int)get_group_id(1) * BLOCK_SIZE - RADIUS;
    float r[MEDIAN_COUNT], g[MEDIAN_COUNT], b[MEDIAN_COUNT];
    int n = 0;
    for (int j = -RADIUS; j <= RADIUS; ++j)
        for (int i = -RADIUS; i <= RADIUS; ++i, ++n) {
            const int cx = clamp(coord.x + i, 0, limit.x);
            const int cy = clamp(coord.y + j, 0, limit.y);
            const float4 v = convert_float4(window[(cy - y0) * MEDIAN_WINDOW + (cx - x0)]);
            r[n] = v.x;
            g[n] = v.y;
            b[n] = v.z;
        }
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(MedianOf(r), MedianOf(g), MedianOf(b), 1.0f));
#endif
}
