// Uniform light selection inside one group of lights (environment,
// directional, other), one group per shadow-ray cast.

__kernel void SampleLightKernel(__global char* gRays, __global const int* gHits, __global char* gShadingData,
                                __global char* gPathData, __global const int* gNRays,
                                __global const float4* gHitNormals, __global const int* gLightIdx,
                                __global const int2* gLightHeader, __global const char* gLightData,
                                __global const uint2* gRandSeeds, __global float2* gLightSelectInfoOut,
                                uint4 cb_randParam, int nLights, int cLightIdxOffset)
{
    int g = get_global_id(0);
    if (g >= gNRays[0] || !lsRayHasHit(gRays, gHits, g)) return;
    RandomState r = lsOpenRandom(gShadingData, gRandSeeds, cb_randParam, g);
    float u = getRandom(&r);
    gLightSelectInfoOut[g] = lsPickUniform(gLightIdx, cLightIdxOffset, nLights, u);
    lsStoreRandom(gShadingData, &r, g);
}

// cbCoeff holds 1 / group size for the environment, directional and other
// groups (0 for an empty group).
__kernel void CalcLightSelectionPdfKernel(__global const int* gNRays, __global const int2* gLightHeader,
                                          __global float2* gLightSelectInfoOut, float4 cbCoeff)
{
    int g = get_global_id(0);
    if (g >= gNRays[0]) return;
    float2 s = gLightSelectInfoOut[g];
    if (s.x == -1.f) return;
    int group = lightSplitGroup(gLightHeader[(int)s.x].x);
    s.y *= group == 0 ? cbCoeff.x : (group == 1 ? cbCoeff.y : cbCoeff.z);
    gLightSelectInfoOut[g] = s;
}
