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
                                  __global char* gPathData, __global const ConstantClosureEntry* gConstantClosures,
                                  float cb_mfRoughnessClamp, uint4 cb_randParam, IBLSetMatIdx cIblLightIdx)
#elif defined(VOLUME_ONLY)
// The closures of the media the paths are in.
__kernel void ShaderExecuteKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global char* gShadingData,
                                  __global const int* gNRays, __global const uint2* gRandSeeds,
                                  __global ClosureParams* gClosures, __global char* gPathData,
                                  __global int* gScratch GMK_ALBEDO_ARG, float cb_mfRoughnessClamp,
                                  uint4 cb_randParam, IBLSetMatIdx cIblLightIdx)
#else
// The closures of the surfaces (and the environment) the rays reached;
// gConstantClosures (null: every program runs) holds the records of the
// materials whose programs give one record up to the hit's normal.
__kernel void ShaderExecuteKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global const Hit* gHits,
                                  __global char* gShadingData, __global const int* gNRays,
                                  __global const HitNormal* gHitNormals, __global const float2* gAo,
                                  __global const uint2* gRandSeeds, __global ClosureParams* gClosures,
                                  __global char* gPathData, __global const ConstantClosureEntry* gConstantClosures
                                  GMK_ALBEDO_ARG, float cb_mfRoughnessClamp, uint4 cb_randParam,
                                  IBLSetMatIdx cIblLightIdx, SoaHeader hRays, SoaHeader hShading, SoaHeader hPaths)
#endif
{
    (void)cIblLightIdx;
    const int gid = get_global_id(0);
    if (gid >= gNRays[0]) return;
#if defined(EMISSIVE_ONLY)
    const MseLaunch b = mse_launch(gShadowRays, 0, gShadingData, 0, 0, gRandSeeds, 0, gScratch, gShadowShadingData,
                                   gPathData, 0, gConstantClosures, cb_mfRoughnessClamp, cb_randParam);
#elif defined(VOLUME_ONLY)
    (void)gScratch;
    const MseLaunch b = mse_launch(gRays, 0, gShadingData, 0, 0, gRandSeeds, gClosures, 0, 0, gPathData, GMK_ALBEDO, 0,
                                   cb_mfRoughnessClamp, cb_randParam);
#else
    // The buffers' headers come by value: no work-item reads them.
    MseLaunch b = mse_launch(gRays, gHits, gShadingData, gHitNormals, gAo, gRandSeeds, gClosures, 0, 0, gPathData,
                             GMK_ALBEDO, gConstantClosures, cb_mfRoughnessClamp, cb_randParam);
    b.m_hRays = hRays;
    b.m_hShading = hShading;
    b.m_hPaths = hPaths;
#endif
    mse_shade(&b, (uint)gid, SCENE_ARG_LIST, TEXTURE_ARG_LIST);
}
