// The input converted to the output's format; alpha comes from a
// four-component alpha source read at the pixel divided by the scale
// factors (clamped to the alpha source).
// The scale defaults stand in the body, which a joined run copies.
__kernel void ConversionKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), srcBufferType(alphaBuffer))
{
#ifndef SCALE_FACTOR_X
#define SCALE_FACTOR_X 1
#endif
#ifndef SCALE_FACTOR_Y
#define SCALE_FACTOR_Y 1
#endif
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    vec4 pixel = ReadPixel(srcBuffer, coord.x, coord.y);
#if alphaBuffer_COMP_NUM == 4
    const int2 limit = GET_BUFFER_SIZE(alphaBuffer) - 1;
    const int ax = clamp((int)(coord.x / SCALE_FACTOR_X), 0, limit.x);
    const int ay = clamp((int)(coord.y / SCALE_FACTOR_Y), 0, limit.y);
    pixel.w = ReadPixel(alphaBuffer, ax, ay).w;
#endif
    WritePixel(dstBuffer, coord.x, coord.y, pixel);
}
