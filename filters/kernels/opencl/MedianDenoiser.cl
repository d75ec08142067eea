// Median of the (2 RADIUS + 1) squared window, per colour channel.
#ifndef RADIUS
#define RADIUS 1
#endif
#define MEDIAN_SIDE (2 * RADIUS + 1)
#define MEDIAN_COUNT (MEDIAN_SIDE * MEDIAN_SIDE)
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

__kernel void MedianDenoiserKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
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
}
