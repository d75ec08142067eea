// Replaces a fraction `level` of the pixels by random colours. The sequence
// of a pixel starts from its index over the launch's (rounded) width, so the
// pattern is the same at every run for a given output size.
__kernel void RGBNoiseKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float level)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    float4 p = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    uint seed = RandomSeed((uint)coord.x + (uint)coord.y * (uint)get_global_size(0));
    if (RandomFloat(&seed) < level) {
        p.x = RandomFloat(&seed);
        p.y = RandomFloat(&seed);
        p.z = RandomFloat(&seed);
    }
    WritePixel(dstBuffer, coord.x, coord.y, p);
}

// Each pixel takes the input pixel at a pseudo-random offset of at most
// offsets (x first), clamped into the image. The sequence starts from the
// pixel's linear index in the image (input and output have one size), so
// the pattern depends only on the position. The size is the input's, which
// a joined copy of this kernel still has, or the output's when the input
// is itself a joined filter.
__kernel void SpreadKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), int2 offsets)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const int2 size = GET_INPUT_SIZE(srcBuffer, dstBuffer);
    uint seed = RandomSeed((uint)coord.x + (uint)coord.y * (uint)size.x);
    // The spans in 64 bits: an offset near the top of its range does not wrap.
    const long spanX = 2 * (long)(uint)offsets.x + 1, spanY = 2 * (long)(uint)offsets.y + 1;
    const long dx = (long)RandomNext(&seed) % spanX - (long)(uint)offsets.x;
    const long dy = (long)RandomNext(&seed) % spanY - (long)(uint)offsets.y;
    const int2 limit = size - 1;
    const int sx = (int)clamp((long)coord.x + dx, 0L, (long)limit.x);
    const int sy = (int)clamp((long)coord.y + dy, 0L, (long)limit.y);
    WritePixel(dstBuffer, coord.x, coord.y, ReadPixel(srcBuffer, sx, sy));
}
