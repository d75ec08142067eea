// Applies the weight tables of DynamicCalcWeights: with CALCULATE_X each
// input row into the intermediate (output width x input height pixels of
// four floats, after both tables), else each intermediate column into the
// output. The tables' sizes follow from the two images' sizes.
//
// RESAMPLE_BOX_X and RESAMPLE_BOX_Y, when not 0, are the integer factors of
// a reduction with the BOX shape at sharpness 1: each table row then holds
// that many weights of 1 / factor, starting at the output index times the
// factor. One launch of the second pass then does the whole reduction,
// RESAMPLE_PIXELS outputs of a row per work-item, with the same sums in the
// same order as the two passes and without reading the tables.
#ifndef RESAMPLE_BOX_X
#define RESAMPLE_BOX_X 0
#endif
#ifndef RESAMPLE_BOX_Y
#define RESAMPLE_BOX_Y 0
#endif
#define RESAMPLE_PIXELS 4
__kernel void ResampleKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), __global float* scratch)
{
    const int2 src = GET_BUFFER_SIZE(srcBuffer);
    const int2 dst = GET_BUFFER_SIZE(dstBuffer);
    const size_t horizontal = (size_t)dst.x * (size_t)(src.x + 2);
    const size_t vertical = (size_t)dst.y * (size_t)(src.y + 2);
    __global float* intermediate = scratch + horizontal + vertical;
    int2 coord;
#ifdef CALCULATE_X
    GET_COORD_OR_RETURN(coord, make_int2(dst.x, src.y));
    __global const float* row = scratch + (size_t)coord.x * (size_t)(src.x + 2);
    const int left = clamp((int)row[0], 0, src.x - 1);
    const int right = clamp((int)row[1], left, src.x - 1);
    float4 sum = (float4)(0.0f);
    for (int i = left; i <= right; ++i) {
        const float w = row[2 + i - left];
        if (w != 0.0f)
            sum += w * convert_float4(ReadPixel(srcBuffer, i, coord.y));
    }
    vstore4(sum, (size_t)coord.y * (size_t)dst.x + (size_t)coord.x, intermediate);
#elif RESAMPLE_BOX_X > 0 && RESAMPLE_BOX_Y > 0
    const int x0 = (int)get_global_id(0) * RESAMPLE_PIXELS;
    const int y = (int)get_global_id(1);
    if (x0 >= dst.x || y >= dst.y)
        return;
    const float wx = 1.0f / (float)RESAMPLE_BOX_X;
    const float wy = 1.0f / (float)RESAMPLE_BOX_Y;
#if FWX_FLOAT4_IMAGE(srcBuffer) && RESAMPLE_BOX_X == 2 && RESAMPLE_BOX_Y == 2
    // Halving four-float images: the two source rows of four outputs are
    // four float16 loads, and the even and odd pixels' sums run side by side.
    if (x0 + RESAMPLE_PIXELS <= dst.x) {
        const __global float* p = srcBuffer + ((size_t)(2 * y) * (size_t)src.x + (size_t)(2 * x0)) * 4;
        const __global float* q = p + (size_t)src.x * 4;
        const float16 a0 = vload16(0, p), a1 = vload16(1, p), b0 = vload16(0, q), b1 = vload16(1, q);
        const int16 special = fwxSpecial16(a0) | fwxSpecial16(a1) | fwxSpecial16(b0) | fwxSpecial16(b1);
        if (!any(special)) {
            const float16 even0 = (float16)(a0.s0123, a0.s89ab, a1.s0123, a1.s89ab);
            const float16 odd0 = (float16)(a0.s4567, a0.scdef, a1.s4567, a1.scdef);
            const float16 even1 = (float16)(b0.s0123, b0.s89ab, b1.s0123, b1.s89ab);
            const float16 odd1 = (float16)(b0.s4567, b0.scdef, b1.s4567, b1.scdef);
            const float16 line0 = wx * even0 + wx * odd0;
            const float16 line1 = wx * even1 + wx * odd1;
            const float16 sum = wy * line0 + wy * line1;
            WritePixelRow4(dstBuffer, x0, y, sum, RESAMPLE_PIXELS);
            return;
        }
    }
#endif
    for (int x = x0; x < min(x0 + RESAMPLE_PIXELS, dst.x); ++x) {
        float4 sum = (float4)(0.0f);
        for (int j = 0; j < RESAMPLE_BOX_Y; ++j) {
            float4 line = (float4)(0.0f);
            for (int i = 0; i < RESAMPLE_BOX_X; ++i)
                line += wx * convert_float4(ReadPixel(srcBuffer, x * RESAMPLE_BOX_X + i, y * RESAMPLE_BOX_Y + j));
            sum += wy * line;
        }
        WritePixel(dstBuffer, x, y, sum);
    }
#else
    GET_COORD_OR_RETURN(coord, dst);
    __global const float* row = scratch + horizontal + (size_t)coord.y * (size_t)(src.y + 2);
    const int left = clamp((int)row[0], 0, src.y - 1);
    const int right = clamp((int)row[1], left, src.y - 1);
    float4 sum = (float4)(0.0f);
    for (int i = left; i <= right; ++i) {
        const float w = row[2 + i - left];
        if (w != 0.0f)
            sum += w * vload4((size_t)i * (size_t)dst.x + (size_t)coord.x, intermediate);
    }
    WritePixel(dstBuffer, coord.x, coord.y, sum);
#endif
}
