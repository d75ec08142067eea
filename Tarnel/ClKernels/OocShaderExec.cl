// Shader execution with out-of-core textures (MaterialShaderExec.h built
// with USE_OOC). The host launches it again and again: an item runs only
// while its page-fault flag is set, clears the flag, and when one of its
// texture fetches misses the cache (which raises the flag and requests the
// line) writes nothing, so that the next pass shades it once the lines are
// loaded.

// The constants of the out-of-core shading kernel (64 bytes).
typedef struct
{
    uint4 m_randParam;
    float m_roughnessCap;
    IBLSetMatIdx m_iblLightIdx;
    int2 m_renderTargetSize; // (0, 0) without a render target
    int m_backgroundTexture;
    uint m_pad[3];
} ShaderExecConsts;

#ifdef AOV_DIFFUSE_ALBEDO
#define OOC_ALBEDO_ARG , __global half* gAovAlbedo
#define OOC_ALBEDO gAovAlbedo
#else
#define OOC_ALBEDO_ARG
#define OOC_ALBEDO 0
#endif

#if defined(EMISSIVE_ONLY)
__kernel void OocShaderExecKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gShadowRays, __global char* gShadingData,
                                  __global const int* gNRays, __global const uint2* gRandSeeds,
                                  __global const float4* gScratch, __global char* gShadowShadingData,
                                  __global char* gPathData, TEXTURE_OOC_ARGS OOC_ALBEDO_ARG, ShaderExecConsts cb)
#elif defined(VOLUME_ONLY)
__kernel void OocShaderExecKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global char* gShadingData,
                                  __global const int* gNRays, __global const uint2* gRandSeeds,
                                  __global ClosureParams* gClosures, __global char* gPathData,
                                  TEXTURE_OOC_ARGS OOC_ALBEDO_ARG, ShaderExecConsts cb)
#else
__kernel void OocShaderExecKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global const Hit* gHits,
                                  __global char* gShadingData, __global const int* gNRays,
                                  __global const HitNormal* gHitNormals, __global const uint2* gRandSeeds,
                                  __global ClosureParams* gClosures, __global char* gPathData,
                                  TEXTURE_OOC_ARGS OOC_ALBEDO_ARG, ShaderExecConsts cb)
#endif
{
    const int gid = get_global_id(0);
    if (gid >= gNRays[0] || gOocPageFault[gid] == 0) return;
    gOocPageFault[gid] = 0;
#if defined(EMISSIVE_ONLY)
    const MseLaunch b = mse_launch(gShadowRays, 0, gShadingData, 0, 0, gRandSeeds, 0, gScratch, gShadowShadingData,
                                   gPathData, 0, 0, cb.m_roughnessCap, cb.m_randParam);
#elif defined(VOLUME_ONLY)
    const MseLaunch b = mse_launch(gRays, 0, gShadingData, 0, 0, gRandSeeds, gClosures, 0, 0, gPathData, OOC_ALBEDO, 0,
                                   cb.m_roughnessCap, cb.m_randParam);
#else
    const MseLaunch b = mse_launch(gRays, gHits, gShadingData, gHitNormals, 0, gRandSeeds, gClosures, 0, 0, gPathData,
                                   OOC_ALBEDO, 0, cb.m_roughnessCap, cb.m_randParam);
#endif
    mse_shade(&b, (uint)gid, SCENE_ARG_LIST, TEXTURE_ARG_LIST, TEXTURE_OOC_ARG_LIST);
}
