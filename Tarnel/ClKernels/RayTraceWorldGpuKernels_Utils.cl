// The random-number test output: three draws of each ray's state added to
// the colour of its render-target pixel, one sample counted in w.

// Arrays of the shading data read here.
#define PT_SHADING_SEEDS 1u
#define PT_SHADING_TARGET_PIXEL 3u

__kernel void RandomNumberGeneration1Kernel(__global const uint2* gRandSeeds, __global char* gShadingData,
                                            __global const int* gNRays, __global float4* gFrameBuffer,
                                            uint4 cb_randParam)
{
    int g = get_global_id(0);
    if (g >= gNRays[0]) return;
    // Slots of pixels that made no ray (converged or skipped) carry no
    // render-target pixel.
    uint pixel = SOA_REF(uint, gShadingData, PT_SHADING_TARGET_PIXEL, (uint)g);
    if (pixel == 0xFFFFFFFFu) return;
    RandomState r = randomOpen(SOA_REF(uint2, gShadingData, PT_SHADING_SEEDS, (uint)g), gRandSeeds, cb_randParam);
    float a = getRandom(&r);
    float b = getRandom(&r);
    float c = getRandom(&r);
    gFrameBuffer[pixel] += (float4)(a, b, c, 1.f);
    SOA_REF(uint2, gShadingData, PT_SHADING_SEEDS, (uint)g) = randomSeed(&r);
}
