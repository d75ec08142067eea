// The input image as planes: x, y and z of each pixel, clamped below at 0,
// into planes 0, 1 and 2 of the planar buffer at y * W + x.
static inline void fwxPlanarStore_float(__global float* p, size_t i, float v) { p[i] = v; }
static inline void fwxPlanarStore_half(__global half* p, size_t i, float v)
{
    vstore_half_rte(clamp(v, -65504.0f, 65504.0f), i, p);
}
#define StorePlanar(buffer, i, v) FWX_PASTE2(fwxPlanarStore_, buffer##_COMP_TYPE)(buffer, i, v)

__kernel void ConcatImageToPlanarKernel(srcBufferType(colorImg), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const int2 size = GET_BUFFER_SIZE(dstBuffer);
    const size_t plane = (size_t)size.x * (size_t)size.y;
    const size_t at = (size_t)coord.y * (size_t)size.x + (size_t)coord.x;
    const float4 v = max(convert_float4(ReadPixel(colorImg, coord.x, coord.y)), 0.0f);
    StorePlanar(dstBuffer, at, v.x);
    StorePlanar(dstBuffer, plane + at, v.y);
    StorePlanar(dstBuffer, 2 * plane + at, v.z);
}
