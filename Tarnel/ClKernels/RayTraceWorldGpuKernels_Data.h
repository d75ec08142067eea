#ifndef TARNEL_CLKERNELS_RAYTRACEWORLDGPUKERNELS_DATA_H
#define TARNEL_CLKERNELS_RAYTRACEWORLDGPUKERNELS_DATA_H

// What the path tracer's stage kernels receive besides the work buffers:
//   - the scene block SCENE_ARGS (declaration) / SCENE_ARG_LIST (passing it
//     on): the nine split scene buffers and the grid pool;
//   - the constant blocks the host fills and hands over by value:
//     BrdfEvalConstants, IcConsts, IBLSetMatIdx and Options.
// The constant blocks are one text for both builds, so the host writes the
// bytes the kernels read.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "ClKernels/RayCastIntersect.h"

#include <cstddef>
#endif

#ifdef __OPENCL_VERSION__
// The scene buffers by their index (World/gpu/GpuSceneLayout.h):
//   gScene0 vertices (float4; then per-vertex value halves)
//   gScene1 normals (half4)        gScene2 texture coordinates 0 (halves)
//   gScene3 texture coordinates 1  gScene4 faces
//   gScene5 shape records          gScene6 materials
//   gScene7 material descriptions  gScene8 heterogeneous-volume records
//   gGrid   the grid pool the volume records point into
#define SCENE_ARGS                                                                                          \
    __global const float4 *gScene0, __global const char *gScene1, __global const char *gScene2,            \
        __global const char *gScene3, __global const Face *gScene4, __global const ShapeData *gScene5,      \
        __global const char *gScene6, __global const char *gScene7, __global const char *gScene8,           \
        __global const char *gGrid
#define SCENE_ARG_LIST gScene0, gScene1, gScene2, gScene3, gScene4, gScene5, gScene6, gScene7, gScene8, gGrid
// Number of buffers of the scene block, as the host binds them.
#define SCENE_ARG_COUNT 10
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

// Constants of the BRDF evaluation and sampling kernels (64 bytes).
typedef struct
{
    uint4 m_randParam;
    int2 m_normalFlip;
    float m_rayEpsilon;
    int32_t m_lightCount;    // entries of the light header
    uint32_t m_onlyReflection; // 0
    float m_worldExtent;
    float m_roughnessCap;
    int32_t m_rrDepth; // Russian roulette from this depth on, -1 never
    float m_rrMin;
    uint32_t m_diffuseRayDepth;
    float m_pdfThreshold;
    uint32_t m_worldVolumeShader; // 0xffffffff when none
} BrdfEvalConstants;

// Constants of the implicit connection (32 bytes).
typedef struct
{
    uint4 m_randParam;
    float m_radianceMax;
    uint32_t m_onlyIndirect; // 1 for the indirect-only stage
    uint32_t m_pad[2];
} IcConsts;

// The environment lights by role, -1 where absent (20 bytes).
typedef struct
{
    int32_t m_background;
    int32_t m_base;
    int32_t m_reflection;
    int32_t m_refraction;
    int32_t m_transparency;
} IBLSetMatIdx;

// Constants of the direct-light accumulation (32 bytes).
typedef struct
{
    uint4 m_randParam;
    float m_pdfThreshold;
    float m_radianceMax;
    uint32_t m_onlyIndirect;
    uint32_t m_pad;
} Options;

GM_NS_END
TARNEL_NS_END

#ifndef __OPENCL_VERSION__
static_assert(sizeof(Tarnel::gm::BrdfEvalConstants) == 64 && offsetof(Tarnel::gm::BrdfEvalConstants, m_normalFlip) == 16 &&
              offsetof(Tarnel::gm::BrdfEvalConstants, m_worldVolumeShader) == 60);
static_assert(sizeof(Tarnel::gm::IcConsts) == 32 && offsetof(Tarnel::gm::IcConsts, m_radianceMax) == 16);
static_assert(sizeof(Tarnel::gm::IBLSetMatIdx) == 20);
static_assert(sizeof(Tarnel::gm::Options) == 32 && offsetof(Tarnel::gm::Options, m_onlyIndirect) == 24);
#endif

#endif
