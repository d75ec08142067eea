#ifndef TARNEL_CLKERNELS_GRAPHMATERIALSYSTEMKERNELSSHADOWRAY_CL
#define TARNEL_CLKERNELS_GRAPHMATERIALSYSTEMKERNELSSHADOWRAY_CL

// The segment step of shadow rays through transparent surfaces and media,
// over the active list of live shadow rays.

__kernel void ExtendShadowRayKernel(SCENE_ARGS, TEXTURE_ARGS, __global const uint2* gRandSeeds,
                                    __global const int* gActiveIndices, __global char* gShadingData,
                                    __global const int* gShadowCount, __global char* gShadowRays,
                                    __global const Hit* gShadowHits, __global char* gShadowShadingData,
                                    __global char* gPathData, __global int* gAliveCount, uint4 cb_randParam,
                                    uint cb_programWords)
{
    const uint k = get_global_id(0);
    if (k >= (uint)gShadowCount[0]) return;
    (void)gShadingData;
    (void)gPathData;
    sreExtend(k, (uint)gActiveIndices[k], cb_programWords, cb_randParam, gRandSeeds, gShadowRays, gShadowHits,
              gShadowShadingData, gAliveCount, SCENE_ARG_LIST, TEXTURE_ARG_LIST);
}

#endif
