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
    b.m_rays = gRays;
    b.m_closures = gClosures;
#else
    b.m_rays = gRays;
    b.m_hits = gHits;
    b.m_hitNormals = gHitNormals;
    b.m_closures = gClosures;
#endif
#if !defined(EMISSIVE_ONLY)
    b.m_albedo = OOC_ALBEDO;
#endif
    b.m_shadingData = gShadingData;
    b.m_seeds = gRandSeeds;
    b.m_pathData = gPathData;
    b.m_roughnessCap = cb.m_roughnessCap;
    b.m_randParam = cb.m_randParam;
    mse_shade(&b, (uint)gid, SCENE_ARG_LIST, TEXTURE_ARG_LIST, TEXTURE_OOC_ARG_LIST);
}
