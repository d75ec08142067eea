// Surface-shading kernels of the path tracer's sampling program: the end of
// paths at their depth limits. The rays, shading data and path data are
// structure-of-arrays buffers (SoaAccess.h); Ray and Hit are the ray-cast
// records.

#ifndef TARNEL_CLKERNELS_RAYTRACEWORLDGPUKERNELS_SAMPLING_CL
#define TARNEL_CLKERNELS_RAYTRACEWORLDGPUKERNELS_SAMPLING_CL

// Arrays of the shading data and of the path data.
#define SMP_SHADING_TILE_PIXEL 2u
#define SMP_SHADING_TARGET_PIXEL 3u
#define SMP_PATH_FLAGS 3u
#define SMP_NO_PIXEL 0xFFFFFFFFu
#define SMP_FLAG_SCATTER_EVENT (1u << 1)

// The path flags record of the path data.
typedef struct
{
    ushort m_flags;
    ushort m_depth;
    uint m_volumeMaterial;
    float m_prevPdf;
    uchar m_rayType;
    uchar m_sampledBrdf;
    uchar m_firstHitBrdf;
    uchar m_pad;
} SmpPathFlags;

// The debug AOV buffers the frame's options name, in channel order.
#ifdef AOV_DEBUG0
#define SMP_DEBUG_AOV0 , __global half* gAovDebug0
#else
#define SMP_DEBUG_AOV0
#endif
#ifdef AOV_DEBUG1
#define SMP_DEBUG_AOV1 , __global half* gAovDebug1
#else
#define SMP_DEBUG_AOV1
#endif
#ifdef AOV_DEBUG2
#define SMP_DEBUG_AOV2 , __global half* gAovDebug2
#else
#define SMP_DEBUG_AOV2
#endif
#ifdef AOV_DEBUG3
#define SMP_DEBUG_AOV3 , __global half* gAovDebug3
#else
#define SMP_DEBUG_AOV3
#endif
#define SMP_DEBUG_AOV_PARAMS SMP_DEBUG_AOV0 SMP_DEBUG_AOV1 SMP_DEBUG_AOV2 SMP_DEBUG_AOV3

// Ends paths: a ray past the bounce limit, or past its primary hit while a
// forced kill is in effect, becomes a miss unless its last scattering was
// specular or it sits at a volume scattering point (shrClearsHit). With the
// "ray alive" debug view, primary rays paint their pixel white on a hit and
// red on a miss.
__kernel void KillRaysKernel(__global uint2* gRandSeeds, __global char* gRays, __global Hit* gHits,
                             __global char* gShadingData, __global const int* gRayCount, __global char* gPathData,
                             __global float4* gFrameBuffer SMP_DEBUG_AOV_PARAMS, uint cb_forceKill,
                             int cb_maxRecursion)
{
    const int i = get_global_id(0);
    if (i >= gRayCount[0]) return;
    const uint tilePixel = SOA_REF(uint, gShadingData, SMP_SHADING_TILE_PIXEL, (uint)i);
    if (tilePixel == SMP_NO_PIXEL) return;
    const SmpPathFlags flags = SOA_REF(SmpPathFlags, gPathData, SMP_PATH_FLAGS, tilePixel);
    const int depth = (int)flags.m_depth;
    const int scatter = (flags.m_flags & SMP_FLAG_SCATTER_EVENT) != 0u;
    if (shrClearsHit(depth, cb_maxRecursion, cb_forceKill, flags.m_prevPdf, scatter))
    {
        gHits[i].m_fraction = 1.0f;
        gHits[i].m_idx = -1;
        gHits[i].m_subShapeIdx = -1;
    }
#if defined(AOV_DEBUG0) && defined(AOVDBG_TYPE0) && AOVDBG_TYPE0 == 3
    const Ray ray = SOA_REF(Ray, gRays, 0u, (uint)i);
    if (depth == 0 && ray.m_from.w != 0.0f)
    {
        const uint pixel = SOA_REF(uint, gShadingData, SMP_SHADING_TARGET_PIXEL, (uint)i);
        const float4 colour = gHits[i].m_idx != -1 ? (float4)(1.0f, 1.0f, 1.0f, 1.0f) : (float4)(1.0f, 0.0f, 0.0f, 1.0f);
        vstore_half4(colour, pixel, gAovDebug0);
    }
#endif
}

#endif
