#ifndef TARNEL_CLKERNELS_OOCSHADOWTHROUGHPUT_CL
#define TARNEL_CLKERNELS_OOCSHADOWTHROUGHPUT_CL

// The segment step of shadow rays with out-of-core textures (built with
// USE_OOC after the texture cache's fetch). The host runs it again and again:
// a work item runs only while its fault flag is raised, lowers it, and when a
// closure evaluation misses the cache (which raises the flag again and asks
// for the line) it writes nothing, so that the next pass repeats it once the
// line is loaded. The body is the in-core one (ShadowRayExtend.cl), so both
// let light through the same surfaces. The throughput is read where it is
// written, which is what OBR_0_OOC_KELVO_WORKAROUND asks for; without it the
// result is the same, as nothing else writes it meanwhile.

__kernel void ExtendShadowRayKernel(SCENE_ARGS, TEXTURE_ARGS, __global const uint2* gRandSeeds,
                                    __global const int* gActiveIndices, __global char* gShadingData,
                                    __global const int* gShadowCount, __global char* gShadowRays,
                                    __global const Hit* gShadowHits, __global char* gShadowShadingData,
                                    __global char* gPathData, __global int* gAliveCount, TEXTURE_OOC_ARGS,
                                    uint4 cb_randParam, uint cb_programWords)
{
    const uint k = get_global_id(0);
    if (k >= (uint)gShadowCount[0] || gOocPageFault[k] == 0) return;
    gOocPageFault[k] = 0;
    (void)gShadingData;
    (void)gPathData;
    sreExtend(k, (uint)gActiveIndices[k], cb_programWords, cb_randParam, gRandSeeds, gShadowRays, gShadowHits,
              gShadowShadingData, gAliveCount, CLOSURE_EVAL_RESOURCE_ARGS);
}

#endif
