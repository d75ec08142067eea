// One level of the reduction of a whole image to one four-channel value:
// every group of REDUCE_WORKGROUP_SIZE items combines its elements and lane
// 0 writes the group's result. The first level reads the pixels of the
// image (pixel i = (i mod width, i div width)); later levels read the
// elements the level before wrote into the shared buffer. srcOffset and
// dstOffset place a level's input and output in the shared buffer (in
// elements of four components), so that no level writes the region it
// reads. REDUCE_OPERATION_MINMAX keeps a (minimum, maximum) pair per element
// position: elements 2g and 2g + 1 of a level's output.

#define FWX_REDUCE_IMAGE_sampler 1
#if FWX_PASTE2(FWX_REDUCE_IMAGE_, srcBuffer_COMP_TYPE)
#define FWX_LEVEL_INPUT srcBuffer
#else
#define FWX_LEVEL_INPUT (srcBuffer + (size_t)srcOffset * srcBuffer_COMP_NUM)
#endif
#define FWX_LEVEL_OUTPUT (dstBuffer + (size_t)dstOffset * dstBuffer_COMP_NUM)
#define FWX_READ_ELEMENT(size, i) \
    FWX_READ_NAME(ReadPixel_, srcBuffer_COMP_TYPE, srcBuffer_COMP_NUM)(FWX_LEVEL_INPUT, size, (i) % (size).x, (i) / (size).x)
#define FWX_WRITE_ELEMENT(size, i, v) \
    FWX_WRITE_NAME(dstBuffer_COMP_TYPE, dstBuffer_COMP_NUM)(FWX_LEVEL_OUTPUT, size, (i), 0, convert_float4(v))

// Launched in groups of REDUCE_WORKGROUP_SIZE x 1.
__kernel void ReduceKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), uint srcOffset, uint dstOffset)
{
    const int i = (int)get_global_id(0);
    const int lid = (int)get_local_id(0);
    const int2 inSize = GET_BUFFER_SIZE(srcBuffer);
#if REDUCE_OPERATION == REDUCE_OPERATION_MINMAX
    __local vec4 lows[REDUCE_WORKGROUP_SIZE];
    __local vec4 highs[REDUCE_WORKGROUP_SIZE];
    vec4 lo = (vec4)(REAL_MAX);
    vec4 hi = (vec4)(-REAL_MAX);
#ifdef FIRST_PASS
    if (i < inSize.x * inSize.y) {
        lo = FWX_READ_ELEMENT(inSize, i);
        hi = lo;
    }
#else
    const int2 pairs = (int2)(inSize.x * 2, 1);
    if (i < inSize.x) {
        lo = FWX_READ_ELEMENT(pairs, 2 * i);
        hi = FWX_READ_ELEMENT(pairs, 2 * i + 1);
    }
#endif
    lows[lid] = lo;
    highs[lid] = hi;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int stride = REDUCE_WORKGROUP_SIZE / 2; stride > 0; stride >>= 1) {
        if (lid < stride) {
            lows[lid] = min(lows[lid], lows[lid + stride]);
            highs[lid] = max(highs[lid], highs[lid + stride]);
        }
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (lid == 0) {
        const int2 outSize = (int2)(GET_BUFFER_SIZE(dstBuffer).x * 2, 1);
        const int g = (int)get_group_id(0);
        FWX_WRITE_ELEMENT(outSize, 2 * g, lows[0]);
        FWX_WRITE_ELEMENT(outSize, 2 * g + 1, highs[0]);
    }
#else
    __local vec4 scratch[REDUCE_WORKGROUP_SIZE];
    const vec4 value = i < inSize.x * inSize.y ? FWX_READ_ELEMENT(inSize, i) : REDUCE_START;
    const vec4 result = GroupReduce(value, scratch);
    if (lid == 0)
        FWX_WRITE_ELEMENT(GET_BUFFER_SIZE(dstBuffer), (int)get_group_id(0), result);
#endif
}
