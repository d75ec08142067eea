// The input times a scalar, all four channels.
__kernel void ScalarMultiplicationKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float scalar)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y, (real)scalar * ReadPixel(srcBuffer, coord.x, coord.y));
}
