// Frame-buffer pixel access shared by the post-effect programs, put in front
// of each program's own text (the display gamma is in PostEffectMath.h). The host picks the storage with defines:
//   PARAM_RGBA32_{SRC,DST}_FRAMEBUFFER  float4 per pixel
//   PARAM_RGBA16_{SRC,DST}_FRAMEBUFFER  four halves per pixel
//   PARAM_RGB16_{SRC,DST}_FRAMEBUFFER   three halves per pixel (alpha 1 / dropped)
//   PARAM_IMAGE_{SRC,DST}_FRAMEBUFFER   an OpenCL image
// and, for a second source, PARAM_{RGBA32,RGB16}_ORG_FRAMEBUFFER. Each
// defines SRC_BUFFER / DST_BUFFER / ORG_BUFFER and ReadPixel / WritePixel /
// ReadPixelOrg; a program stops its build with its own message when a side
// it needs is missing. Halves are only loaded and stored (vload_half /
// vstore_half), never computed with.

#ifndef make_float4
#define make_float4(x, y, z, w) ((float4)((x), (y), (z), (w)))
#endif

__constant sampler_t kFrameBufferSampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST;

// ---- source ----
#if defined(PARAM_RGBA32_SRC_FRAMEBUFFER)
#define SRC_BUFFER __global const float4*
inline float4 ReadPixel(SRC_BUFFER buffer, int2 size, int x, int y) { return buffer[x + y * size.x]; }
#elif defined(PARAM_RGBA16_SRC_FRAMEBUFFER)
#define SRC_BUFFER __global const half*
inline float4 ReadPixel(SRC_BUFFER buffer, int2 size, int x, int y) { return vload_half4(x + y * size.x, buffer); }
#elif defined(PARAM_RGB16_SRC_FRAMEBUFFER)
#define SRC_BUFFER __global const half*
inline float4 ReadPixel(SRC_BUFFER buffer, int2 size, int x, int y)
{
    const float3 c = vload_half3(x + y * size.x, buffer);
    return make_float4(c.x, c.y, c.z, 1.f);
}
#elif defined(PARAM_IMAGE_SRC_FRAMEBUFFER)
#define SRC_BUFFER __read_only image2d_t
inline float4 ReadPixel(SRC_BUFFER buffer, int2 size, int x, int y)
{
    return read_imagef(buffer, kFrameBufferSampler, (int2)(x, y));
}
#endif

// ---- second source (bloom) ----
#if defined(PARAM_RGBA32_ORG_FRAMEBUFFER)
#define ORG_BUFFER __global const float4*
inline float4 ReadPixelOrg(ORG_BUFFER buffer, int2 size, int x, int y) { return buffer[x + y * size.x]; }
#elif defined(PARAM_RGB16_ORG_FRAMEBUFFER)
#define ORG_BUFFER __global const half*
inline float4 ReadPixelOrg(ORG_BUFFER buffer, int2 size, int x, int y)
{
    const float3 c = vload_half3(x + y * size.x, buffer);
    return make_float4(c.x, c.y, c.z, 1.f);
}
#endif

// ---- destination ----
#if defined(PARAM_RGBA32_DST_FRAMEBUFFER)
#define DST_BUFFER __global float4*
inline void WritePixel(DST_BUFFER buffer, int2 size, int x, int y, float4 rgba) { buffer[x + y * size.x] = rgba; }
#elif defined(PARAM_RGBA16_DST_FRAMEBUFFER)
#define DST_BUFFER __global half*
inline void WritePixel(DST_BUFFER buffer, int2 size, int x, int y, float4 rgba)
{
    vstore_half4(rgba, x + y * size.x, buffer);
}
#elif defined(PARAM_RGB16_DST_FRAMEBUFFER)
#define DST_BUFFER __global half*
inline void WritePixel(DST_BUFFER buffer, int2 size, int x, int y, float4 rgba)
{
    vstore_half3(rgba.xyz, x + y * size.x, buffer);
}
#elif defined(PARAM_IMAGE_DST_FRAMEBUFFER)
#define DST_BUFFER __write_only image2d_t
inline void WritePixel(DST_BUFFER buffer, int2 size, int x, int y, float4 rgba)
{
    write_imagef(buffer, (int2)(x, y), rgba);
}
#endif
