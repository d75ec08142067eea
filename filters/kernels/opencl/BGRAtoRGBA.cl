// Red and blue exchanged; green and alpha as they are.
__kernel void BGRAtoRGBAKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y, ReadPixel(srcBuffer, coord.x, coord.y).zyxw);
}
