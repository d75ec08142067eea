// Applies the weight tables of DynamicCalcWeights: with CALCULATE_X each
// input row into the intermediate (output width x input height pixels of
// four floats, after both tables), else each intermediate column into the
// output. The tables' sizes follow from the two images' sizes.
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
