// The learned denoiser's input: the components of colour, albedo, depth and
// normals selected by each image's bit mask (bit 0 x, 1 y, 2 z, 3 w), each
// clamped below at 0, in that order. With CONCAT_PLANAR each component is a
// plane of the colour image's width x height; otherwise they are packed,
// componentsNumber per pixel. Unset images are skipped.
#define FWX_IMAGE_SET_float 1
#define FWX_IMAGE_SET_half 1
#define FWX_IMAGE_SET_uint 1
#define FWX_IMAGE_SET_sampler 1
#define ImageIsSet(name) FWX_PASTE2(FWX_IMAGE_SET_, name##_COMP_TYPE)

static inline void fwxPlanarStore_float(__global float* p, size_t i, float v) { p[i] = v; }
static inline void fwxPlanarStore_half(__global half* p, size_t i, float v)
{
    vstore_half_rte(clamp(v, -65504.0f, 65504.0f), i, p);
}
#define StorePlanar(buffer, i, v) FWX_PASTE2(fwxPlanarStore_, buffer##_COMP_TYPE)(buffer, i, v)

#ifdef CONCAT_PLANAR
#define FWX_ELEMENT(k) ((size_t)(k) * plane + at)
#else
#define FWX_ELEMENT(k) (at * (size_t)componentsNumber + (size_t)(k))
#endif

#define FWX_PUT_SELECTED(image, bits)                                                   \
    {                                                                                   \
        const float4 v = max(convert_float4(ReadPixel(image, coord.x, coord.y)), 0.0f); \
        const float c[4] = {v.x, v.y, v.z, v.w};                                        \
        for (int i = 0; i < 4; ++i)                                                     \
            if ((bits) & (1u << i)) {                                                   \
                StorePlanar(dstBuffer, FWX_ELEMENT(k), c[i]);                           \
                ++k;                                                                    \
            }                                                                           \
    }

__kernel void ConcatVectorsKernel(srcBufferType(colorImg), srcBufferType(albedoImg), srcBufferType(normalsImg),
                                  srcBufferType(depthImg), dstBufferType(dstBuffer), uint colorImgComponentBits,
                                  uint albedoImgComponentBits, uint normalsImgComponentBits,
                                  uint depthImgComponentBits, uint componentsNumber)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(colorImg));
    const int2 size = GET_BUFFER_SIZE(colorImg);
    const size_t plane = (size_t)size.x * (size_t)size.y;
    const size_t at = (size_t)coord.y * (size_t)size.x + (size_t)coord.x;
    uint k = 0;
    FWX_PUT_SELECTED(colorImg, colorImgComponentBits)
#if ImageIsSet(albedoImg)
    FWX_PUT_SELECTED(albedoImg, albedoImgComponentBits)
#endif
#if ImageIsSet(depthImg)
    FWX_PUT_SELECTED(depthImg, depthImgComponentBits)
#endif
#if ImageIsSet(normalsImg)
    FWX_PUT_SELECTED(normalsImg, normalsImgComponentBits)
#endif
}
