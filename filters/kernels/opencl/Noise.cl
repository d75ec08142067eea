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
