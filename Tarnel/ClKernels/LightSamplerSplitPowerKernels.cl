// Light selection by power inside one group of lights (environment,
// directional, other), one group per shadow-ray cast.

__kernel void SampleLightKernel(__global char* gRays, __global const int* gHits, __global char* gShadingData,
                                __global char* gPathData, __global const int* gNRays,
                                __global const float4* gHitNormals, __global const int* gLightIdx,
                                __global const float* gCdf, __global const int2* gLightHeader,
                                __global const char* gLightData, __global const uint2* gRandSeeds,
                                __global float2* gLightSelectInfoOut, uint4 cb_randParam, int nLights,
                                int cLightIdxOffset, int cCdfOffset)
{
    int g = get_global_id(0);
    if (g >= gNRays[0] || !lsRayHasHit(gRays, gHits, g)) return;
    RandomState r = lsOpenRandom(gShadingData, gRandSeeds, cb_randParam, g);
    float u = getRandom(&r);
    gLightSelectInfoOut[g] = lsPickPower(gLightIdx, cLightIdxOffset, gCdf + cCdfOffset, nLights, u,
                                         lsIsShadowCatcher(gShadingData, gPathData, g));
    lsStoreRandom(gShadingData, &r, g);
}

// The record's probability becomes the light's cell width in its group's
// table, at least 2^-23 (also for a light its group does not list).
__kernel void CalcLightSelectionPdfKernel(__global const int* gNRays, __global const int2* gLightHeader,
                                          __global float2* gLightSelectInfoOut, __global const int* gLightIdx,
                                          __global const float* gCdf, int4 cLightOffsets, int4 cCdfOffsets,
                                          int4 cNLights)
{
    int g = get_global_id(0);
    if (g >= gNRays[0]) return;
    float2 s = gLightSelectInfoOut[g];
    if (s.x == -1.f) return;
    int group = lightSplitGroup(gLightHeader[(int)s.x].x);
    int offset = group == 0 ? cLightOffsets.x : (group == 1 ? cLightOffsets.y : cLightOffsets.z);
    int cdfOffset = group == 0 ? cCdfOffsets.x : (group == 1 ? cCdfOffsets.y : cCdfOffsets.z);
    int n = group == 0 ? cNLights.x : (group == 1 ? cNLights.y : cNLights.z);
    int k = lightIndexSearch(gLightIdx + offset, n, (int)s.x);
    float p = k < 0 ? 0.f : lightCdfWidth(gCdf + cdfOffset, k);
    s.y = p > LS_MIN_SPLIT_PDF ? p : LS_MIN_SPLIT_PDF;
    gLightSelectInfoOut[g] = s;
}
