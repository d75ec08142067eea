// Shader execution of the graph material system (MaterialShaderExec.h) and
// the medium of paths that have not bounced yet.

// Paths at depth 0 start in the camera's medium (cbIdx.x) or, without one,
// in the world's (cbIdx.y).
__kernel void FillVolumeIdxKernel(__global char* gShadingData, __global char* gPathData, __global const int* gNRays,
                                  uint2 cbIdx)
{
    const int gid = get_global_id(0);
    if (gid >= gNRays[0]) return;
    const uint pixel = GpuData_tilePixel(gShadingData, (uint)gid);
    if (pixel == GD_NO_PIXEL) return;
    __global PathFlags* flags = GpuData_pathFlagsPtr(gPathData, pixel);
    if (flags->m_depth == 0) flags->m_volumeIdx = cbIdx.x != 0xFFFFFFFFu ? cbIdx.x : cbIdx.y;
}

#ifdef AOV_DIFFUSE_ALBEDO
#define GMK_ALBEDO_ARG , __global half* gAovAlbedo
#define GMK_ALBEDO gAovAlbedo
#else
#define GMK_ALBEDO_ARG
#define GMK_ALBEDO 0
#endif

#if defined(EMISSIVE_ONLY)
// The emission the light samples of the shadow rays see.
__kernel void ShaderExecuteKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gShadowRays, __global char* gShadingData,
                                  __global const int* gNRays, __global const uint2* gRandSeeds,
                                  __global const float4* gScratch, __global char* gShadowShadingData,
                                  __global char* gPathData, float cb_mfRoughnessClamp, uint4 cb_randParam,
                                  IBLSetMatIdx cIblLightIdx)
#elif defined(VOLUME_ONLY)
// The closures of the media the paths are in.
__kernel void ShaderExecuteKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global char* gShadingData,
                                  __global const int* gNRays, __global const uint2* gRandSeeds,
                                  __global ClosureParams* gClosures, __global char* gPathData,
                                  __global int* gScratch GMK_ALBEDO_ARG, float cb_mfRoughnessClamp,
                                  uint4 cb_randParam, IBLSetMatIdx cIblLightIdx)
#else
// The closures of the surfaces (and the environment) the rays reached.
__kernel void ShaderExecuteKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global const Hit* gHits,
                                  __global char* gShadingData, __global const int* gNRays,
                                  __global const HitNormal* gHitNormals, __global const float2* gAo,
                                  __global const uint2* gRandSeeds, __global ClosureParams* gClosures,
                                  __global char* gPathData GMK_ALBEDO_ARG, float cb_mfRoughnessClamp,
                                  uint4 cb_randParam, IBLSetMatIdx cIblLightIdx)
#endif
{
    (void)cIblLightIdx;
    const int gid = get_global_id(0);
    if (gid >= gNRays[0]) return;
    MseLaunch b;
    b.m_hits = 0;
    b.m_hitNormals = 0;
    b.m_ao = 0;
    b.m_closures = 0;
    b.m_scratch = 0;
    b.m_shadowShadingData = 0;
    b.m_albedo = 0;
#if defined(EMISSIVE_ONLY)
    b.m_rays = gShadowRays;
    b.m_scratch = gScratch;
    b.m_shadowShadingData = gShadowShadingData;
#elif defined(VOLUME_ONLY)
    (void)gScratch;
    b.m_rays = gRays;
    b.m_closures = gClosures;
    b.m_albedo = GMK_ALBEDO;
#else
    b.m_rays = gRays;
    b.m_hits = gHits;
    b.m_hitNormals = gHitNormals;
    b.m_ao = gAo;
    b.m_closures = gClosures;
    b.m_albedo = GMK_ALBEDO;
#endif
    b.m_shadingData = gShadingData;
    b.m_seeds = gRandSeeds;
    b.m_pathData = gPathData;
    b.m_roughnessCap = cb_mfRoughnessClamp;
    b.m_randParam = cb_randParam;
    mse_shade(&b, (uint)gid, SCENE_ARG_LIST, TEXTURE_ARG_LIST);
}
