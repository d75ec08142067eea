// Uniform and power light selection over all sampled lights, and the
// selection probability of a light a BSDF ray reached.

__kernel void SampleLightKernel(__global char* gRays, __global const int* gHits, __global char* gShadingData,
                                __global char* gPathData, __global const int* gNRays,
                                __global const float4* gHitNormals, __global const int* gLightIdx,
                                __global const int2* gLightHeader, __global const char* gLightData,
                                __global const uint2* gRandSeeds, __global float2* gLightSelectInfoOut,
                                uint4 cb_randParam, int nLights)
{
    int g = get_global_id(0);
    if (g >= gNRays[0] || !lsRayHasHit(gRays, gHits, g)) return;
    RandomState r = lsOpenRandom(gShadingData, gRandSeeds, cb_randParam, g);
    float u = getRandom(&r);
    gLightSelectInfoOut[g] = lsPickUniform(gLightIdx, 0, nLights, u);
    lsStoreRandom(gShadingData, &r, g);
}

__kernel void CalcLightSelectionPdfKernel(__global const int* gNRays, __global float2* gLightSelectInfoOut,
                                          float cbCoeff)
{
    int g = get_global_id(0);
    if (g >= gNRays[0]) return;
    float2 s = gLightSelectInfoOut[g];
    if (s.x == -1.f) return;
    s.y *= cbCoeff;
    gLightSelectInfoOut[g] = s;
}

__kernel void SampleLightPowerKernel(__global char* gRays, __global const int* gHits, __global char* gShadingData,
                                     __global char* gPathData, __global const int* gNRays,
                                     __global const float4* gHitNormals, __global const int* gLightIdx,
                                     __global const int2* gLightHeader, __global const char* gLightData,
                                     __global const uint2* gRandSeeds, __global const float* gCdf,
                                     __global float2* gLightSelectInfoOut, uint4 cb_randParam, int nLights)
{
    int g = get_global_id(0);
    if (g >= gNRays[0] || !lsRayHasHit(gRays, gHits, g)) return;
    RandomState r = lsOpenRandom(gShadingData, gRandSeeds, cb_randParam, g);
    float u = getRandom(&r);
    gLightSelectInfoOut[g] =
        lsPickPower(gLightIdx, 0, gCdf, nLights, u, lsIsShadowCatcher(gShadingData, gPathData, g));
    lsStoreRandom(gShadingData, &r, g);
}

// The record's probability becomes the light's cell width; a light the
// sampler does not list is never selected by it (0).
__kernel void CalcLightSelectionPdfPowerKernel(__global const int* gNRays, __global float2* gLightSelectInfoOut,
                                               __global const int* gLightIdx, __global const float* gCdf,
                                               int cNLights)
{
    int g = get_global_id(0);
    if (g >= gNRays[0]) return;
    float2 s = gLightSelectInfoOut[g];
    if (s.x == -1.f) return;
    int k = lightIndexSearch(gLightIdx, cNLights, (int)s.x);
    s.y = k < 0 ? 0.f : lightCdfWidth(gCdf, k);
    gLightSelectInfoOut[g] = s;
}
