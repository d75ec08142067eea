// Flips and the clockwise quarter turn: each pixel (x, y) of the input goes
// to (x, H - 1 - y) (FLIP_VERT), (W - 1 - x, y) (FLIP_HOR) or
// (H - 1 - y, x) (FLIP_ROTATE), (W, H) being the input's size.
__kernel void FlipKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(srcBuffer));
    const int2 size = GET_BUFFER_SIZE(srcBuffer);
#if defined(FLIP_VERT)
    const int2 target = (int2)(coord.x, size.y - 1 - coord.y);
#elif defined(FLIP_HOR)
    const int2 target = (int2)(size.x - 1 - coord.x, coord.y);
#elif defined(FLIP_ROTATE)
    const int2 target = (int2)(size.y - 1 - coord.y, coord.x);
#else
#error "Internal error: FLIP_VERT, FLIP_HOR or FLIP_ROTATE must be defined"
#endif
    WritePixel(dstBuffer, target.x, target.y, ReadPixel(srcBuffer, coord.x, coord.y));
}
