// Planes 0, 1 and 2 of the planar buffer as red, green and blue. Alpha is 1,
// or with a four-component alpha image its w at the pixel the output pixel
// scales back to (SCALE_FACTOR_X, SCALE_FACTOR_Y; 1 when not defined).
#ifndef SCALE_FACTOR_X
#define SCALE_FACTOR_X 1.0f
#endif
#ifndef SCALE_FACTOR_Y
#define SCALE_FACTOR_Y 1.0f
#endif
#define FWX_IS_FOUR_4 1
static inline float fwxPlanarLoad_float(__global const float* p, size_t i) { return p[i]; }
static inline float fwxPlanarLoad_half(__global const half* p, size_t i) { return vload_half(i, p); }
#define LoadPlanar(buffer, i) FWX_PASTE2(fwxPlanarLoad_, buffer##_COMP_TYPE)(buffer, i)

__kernel void ConcatImageFromPlanarKernel(srcBufferType(srcBuffer), srcBufferType(alphaBuffer),
                                          dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const int2 size = GET_BUFFER_SIZE(srcBuffer);
    if (coord.x >= size.x || coord.y >= size.y)
        return;
    const size_t plane = (size_t)size.x * (size_t)size.y;
    const size_t at = (size_t)coord.y * (size_t)size.x + (size_t)coord.x;
    float4 v = (float4)(LoadPlanar(srcBuffer, at), LoadPlanar(srcBuffer, plane + at),
                        LoadPlanar(srcBuffer, 2 * plane + at), 1.0f);
#if FWX_PASTE2(FWX_IS_FOUR_, alphaBuffer_COMP_NUM)
    const int2 alphaSize = GET_BUFFER_SIZE(alphaBuffer);
    const int ax = clamp((int)((float)coord.x / (float)(SCALE_FACTOR_X)), 0, alphaSize.x - 1);
    const int ay = clamp((int)((float)coord.y / (float)(SCALE_FACTOR_Y)), 0, alphaSize.y - 1);
    v.w = convert_float4(ReadPixel(alphaBuffer, ax, ay)).w;
#endif
    WritePixel(dstBuffer, coord.x, coord.y, v);
}
