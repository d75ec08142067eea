#ifndef TARNEL_CLKERNELS_OOCBACKGROUNDAOVBYIBL_CL
#define TARNEL_CLKERNELS_OOCBACKGROUNDAOVBYIBL_CL

// The background AOV with out-of-core textures: the environment light seen
// along each primary ray, its image read through the texture cache. The
// host runs it again and again: an item runs only while its fault flag is
// raised, lowers it, and writes nothing when the image line it needs was
// missing (the fetch raised the flag again and asked for the line).

// The 32-byte constant block.
typedef struct
{
    uint4 m_randParam;
    int m_envLight;
    int m_pad[3];
} OocBackgroundConsts;

__kernel void FillBackgroundAOVOutOfCoreIBLKernel(SCENE_ARGS, TEXTURE_ARGS, LIGHT_ARGS, __global char* gRays,
                                                  __global const int* gRayCount, __global char* gShadingData,
                                                  __global char* gPathData, __global const uint2* gRandSeeds,
                                                  TEXTURE_OOC_ARGS, __global half* gBackground,
                                                  OocBackgroundConsts cb)
{
    const uint i = get_global_id(0);
    if ((int)i >= gRayCount[0] || gOocPageFault[i] == 0) return;
    gOocPageFault[i] = 0;
    (void)gRandSeeds;
    const Ray ray = GpuData_loadRay(gRays, i);
    if (!GpuData_isAlive(&ray)) return;
    const uint tilePixel = GpuData_tilePixel(gShadingData, i);
    if (GpuData_pathFlagsPtr(gPathData, tilePixel)->m_depth != 0) return;
    const float4 d = (float4)(normalize(ray.m_to.xyz - ray.m_from.xyz), 0.f);
    float4 c = (float4)(0.f);
    if (Light_getType(cb.m_envLight, LIGHT_ARG_LIST) == LIGHT_IBL)
    {
        __global const char* r = Light_getRecord(cb.m_envLight, LIGHT_ARG_LIST);
        const int t = Ibl_getTextureIndex(r);
        if (t >= 0)
        {
            const float2 uv = Ibl_getUV(r, d);
            c = TextureOoc_fetchLod(i, t, uv.x, uv.y, 0.f, TEXTURE_ARG_LIST);
            if (TEXTURE_OOC_PAGE_FAULTED(i)) return;
            c *= lt_loadF(r, IBL_INTENSITY_SCALE);
        }
        else
            c = (float4)(1.f, 0.f, 1.f, 0.f);
    }
    else
    {
        float pdf = 0.f;
        c = uber_env_light_getRadiance(cb.m_envLight, d, d, &pdf, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
    }
    gbufAdd(gBackground, GpuData_imagePixel(gShadingData, i), (float4)(c.xyz, 1.f));
}

#endif
