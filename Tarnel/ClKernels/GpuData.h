#ifndef TARNEL_CLKERNELS_GPUDATA_H
#define TARNEL_CLKERNELS_GPUDATA_H

// The path tracer's per-ray and per-path work data as every stage kernel
// reads and writes it: the array numbers of the three structure-of-arrays
// buffers (rays, shading data, path data), the per-path records PathDepth
// and PathFlags with the SDFLAGS_* bits, and typed access to an element of
// each array. One text for both builds: the host uses it to fill and check
// buffers, the device programs after ClCompat.h, Random.h and before the
// stage kernels.
//
// Rays and shading data are indexed by ray (compacted) index; path data by
// tile pixel index, which the shading data's array GD_SD_TILE_PIXEL holds.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "ClKernels/MaterialStack.h"
#include "ClKernels/RayCastIntersect.h"
#include "ClKernels/ShapeDataFlags.h"
#include "ClKernels/SoaAccess.h"
#endif

// Arrays of the ray buffer.
#define GD_RAYS_RAY 0u
#define GD_RAYS_DIFFS 1u
// Arrays of the shading-data buffer.
#define GD_SD_THROUGHPUT 0u
#define GD_SD_RANDOM_SEED 1u
#define GD_SD_TILE_PIXEL 2u
#define GD_SD_IMAGE_PIXEL 3u
// Arrays of the path-data buffer.
#define GD_PD_DEPTH 0u
#define GD_PD_SAMPLE_LOCATION 1u
#define GD_PD_UV 2u
#define GD_PD_FLAGS 3u
#define GD_PD_PREV_NORMAL 4u
#define GD_PD_MATERIAL_STACK 5u

// A shading-data pixel index of a ray that belongs to no pixel.
#define GD_NO_PIXEL 0xFFFFFFFFu
// The BRDF-type bytes of a path that has not scattered yet.
#define GD_NO_BRDF 0xFFu
// No current volume material.
#define GD_NO_VOLUME 0xFFFFFFFFu

// PathFlags.m_flags bits.
#define SDFLAGS_SCATTER_EVENT (1u << 1)
#define SDFLAGS_SCATTERED_SEGMENT (1u << 2)
#define SDFLAGS_WAS_VOLUME (1u << 3)
#define SDFLAGS_PRIMARY (1u << 4)
#define SDFLAGS_WAS_SHADOW (1u << 6)
#define SDFLAGS_SHADOW_CATCHER (1u << 7)
#define SDFLAGS_REFLECTION_CATCHER (1u << 8)

TARNEL_NS_BEGIN
GM_NS_BEGIN

// Depth counters of a path (16 bytes).
typedef struct
{
    uint16_t m_diffuse;
    uint16_t m_glossy;
    uint16_t m_refraction;
    uint16_t m_glossyRefraction;
    uint16_t m_nonTransparent;
    uint16_t m_prevTransparentDistance; // a half
    uint16_t m_pad[2];
} PathDepth;

// State of a path between stages (16 bytes).
typedef struct
{
    uint16_t m_flags; // SDFLAGS_*
    uint16_t m_depth;
    uint32_t m_volumeIdx; // current volume material, GD_NO_VOLUME when none
    float m_prevPdf;      // pdf of the last scattering; exactly 1 after a specular one
    uint8_t m_rayType;    // BRDF type of the last scattering
    uint8_t m_sampledBrdfType;
    uint8_t m_firstHitBrdfType; // first non-transparent closure met, GD_NO_BRDF when none
    uint8_t m_pad;
} PathFlags;

// The cleared state of a path.
GM_FUNC PathFlags GpuData_clearedPathFlags(void)
{
    PathFlags f;
    f.m_flags = 0;
    f.m_depth = 0;
    f.m_volumeIdx = GD_NO_VOLUME;
    f.m_prevPdf = 1.f;
    f.m_rayType = GD_NO_BRDF;
    f.m_sampledBrdfType = GD_NO_BRDF;
    f.m_firstHitBrdfType = GD_NO_BRDF;
    f.m_pad = 0;
    return f;
}

// --- rays -----------------------------------------------------------------------

GM_FUNC SOA_GLOBAL Ray* GpuData_rayPtr(SOA_GLOBAL char* rays, uint32_t i)
{
    return (SOA_GLOBAL Ray*)soaElement(rays, GD_RAYS_RAY, i);
}
GM_FUNC Ray GpuData_loadRay(SOA_GLOBAL char* rays, uint32_t i) { return *GpuData_rayPtr(rays, i); }
GM_FUNC void GpuData_storeRay(SOA_GLOBAL char* rays, uint32_t i, Ray r) { *GpuData_rayPtr(rays, i) = r; }
// The alive mark (m_from.w) and the time (m_to.w) of a ray.
GM_FUNC bool GpuData_isAlive(const Ray* r) { return r->m_from.w != 0.f; }
GM_FUNC float GpuData_rayTime(const Ray* r) { return r->m_to.w; }
GM_FUNC void GpuData_killRay(SOA_GLOBAL char* rays, uint32_t i) { GpuData_rayPtr(rays, i)->m_from.w = 0.f; }
GM_FUNC bool GpuData_isRayAlive(SOA_GLOBAL char* rays, uint32_t i) { return GpuData_rayPtr(rays, i)->m_from.w != 0.f; }

// The ray's differentials: two directions of four halves each.
GM_FUNC SOA_GLOBAL uint16_t* GpuData_rayDiffsPtr(SOA_GLOBAL char* rays, uint32_t i)
{
    return (SOA_GLOBAL uint16_t*)soaElement(rays, GD_RAYS_DIFFS, i);
}
#ifdef __OPENCL_VERSION__
GM_FUNC void GpuData_loadRayDiffs(__global char* rays, uint32_t i, float4* dx, float4* dy)
{
    __global const half* h = (__global const half*)GpuData_rayDiffsPtr(rays, i);
    *dx = vload_half4(0, h);
    *dy = vload_half4(1, h);
}
GM_FUNC void GpuData_storeRayDiffs(__global char* rays, uint32_t i, float4 dx, float4 dy)
{
    __global half* h = (__global half*)GpuData_rayDiffsPtr(rays, i);
    vstore_half4(dx, 0, h);
    vstore_half4(dy, 1, h);
}
#endif

// --- shading data -----------------------------------------------------------------

GM_FUNC SOA_GLOBAL float4* GpuData_throughputPtr(SOA_GLOBAL char* sd, uint32_t i)
{
    return (SOA_GLOBAL float4*)soaElement(sd, GD_SD_THROUGHPUT, i);
}
GM_FUNC SOA_GLOBAL uint2* GpuData_randomSeedPtr(SOA_GLOBAL char* sd, uint32_t i)
{
    return (SOA_GLOBAL uint2*)soaElement(sd, GD_SD_RANDOM_SEED, i);
}
GM_FUNC uint32_t GpuData_tilePixel(SOA_GLOBAL char* sd, uint32_t i)
{
    return *(SOA_GLOBAL uint32_t*)soaElement(sd, GD_SD_TILE_PIXEL, i);
}
GM_FUNC uint32_t GpuData_imagePixel(SOA_GLOBAL char* sd, uint32_t i)
{
    return *(SOA_GLOBAL uint32_t*)soaElement(sd, GD_SD_IMAGE_PIXEL, i);
}
GM_FUNC void GpuData_setPixels(SOA_GLOBAL char* sd, uint32_t i, uint32_t tilePixel, uint32_t imagePixel)
{
    *(SOA_GLOBAL uint32_t*)soaElement(sd, GD_SD_TILE_PIXEL, i) = tilePixel;
    *(SOA_GLOBAL uint32_t*)soaElement(sd, GD_SD_IMAGE_PIXEL, i) = imagePixel;
}

// --- path data (indexed by tile pixel) ----------------------------------------------

GM_FUNC SOA_GLOBAL PathDepth* GpuData_pathDepthPtr(SOA_GLOBAL char* pd, uint32_t p)
{
    return (SOA_GLOBAL PathDepth*)soaElement(pd, GD_PD_DEPTH, p);
}
GM_FUNC SOA_GLOBAL float2* GpuData_sampleLocationPtr(SOA_GLOBAL char* pd, uint32_t p)
{
    return (SOA_GLOBAL float2*)soaElement(pd, GD_PD_SAMPLE_LOCATION, p);
}
// Where a background texture is read for a camera sample: its location
// mirrored by "xflip" and "yflip" as the camera ray's position is, over the
// resolution, v counted from the bottom (1 - y / height). With the default
// flips the texture's first stored row lies in the picture's first row.
GM_FUNC float2 GpuData_backgroundUv(float2 location, int2 resolution, bool xFlip, bool yFlip)
{
    const float w = (float)(resolution.x > 1 ? resolution.x : 1);
    const float h = (float)(resolution.y > 1 ? resolution.y : 1);
    float2 uv = location;
    if (xFlip) uv.x = w - 1.0f - location.x;
    if (yFlip) uv.y = h - 1.0f - location.y;
    uv.x = uv.x / w;
    uv.y = 1.0f - uv.y / h;
    return uv;
}
GM_FUNC SOA_GLOBAL float2* GpuData_pathUvPtr(SOA_GLOBAL char* pd, uint32_t p)
{
    return (SOA_GLOBAL float2*)soaElement(pd, GD_PD_UV, p);
}
GM_FUNC SOA_GLOBAL PathFlags* GpuData_pathFlagsPtr(SOA_GLOBAL char* pd, uint32_t p)
{
    return (SOA_GLOBAL PathFlags*)soaElement(pd, GD_PD_FLAGS, p);
}
// Previous shading normal, w = pdf of the last scattering.
GM_FUNC SOA_GLOBAL float4* GpuData_prevNormalPtr(SOA_GLOBAL char* pd, uint32_t p)
{
    return (SOA_GLOBAL float4*)soaElement(pd, GD_PD_PREV_NORMAL, p);
}
GM_FUNC SOA_GLOBAL MaterialStackData* GpuData_materialStackPtr(SOA_GLOBAL char* pd, uint32_t p)
{
    return (SOA_GLOBAL MaterialStackData*)soaElement(pd, GD_PD_MATERIAL_STACK, p);
}

// Path depth of the path a ray belongs to (0 for a primary ray).
GM_FUNC uint32_t GpuData_pathDepthOfRay(SOA_GLOBAL char* sd, SOA_GLOBAL char* pd, uint32_t i)
{
    const uint32_t p = GpuData_tilePixel(sd, i);
    return p == GD_NO_PIXEL ? 0u : (uint32_t)GpuData_pathFlagsPtr(pd, p)->m_depth;
}

GM_NS_END
TARNEL_NS_END

#ifndef __OPENCL_VERSION__
static_assert(sizeof(Tarnel::gm::PathDepth) == 16, "path data array 0 holds 16-byte records");
static_assert(sizeof(Tarnel::gm::PathFlags) == 16, "path data array 3 holds 16-byte records");
static_assert(offsetof(Tarnel::gm::PathFlags, m_prevPdf) == 8 && offsetof(Tarnel::gm::PathFlags, m_rayType) == 12);
static_assert(sizeof(Tarnel::MaterialStackData) == 64, "path data array 5 holds 64-byte records");
#endif

#endif
