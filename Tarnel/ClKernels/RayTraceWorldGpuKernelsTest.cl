// Accumulation of the explicit light connection: each path's unoccluded,
// BRDF-weighted light sample into the frame buffer and the lighting AOVs,
// and the first bounce's occlusion rays into the ambient-occlusion AOV.

// Ambient occlusion of the first hit: a path that hit nothing and an
// occluded ray add weight only, an unoccluded ray adds white, a dead
// occlusion ray adds nothing.
__kernel void AoAccumulateKernel(__global const uint2* gRandSeeds, __global char* gRays, __global const Hit* gHits,
                                 __global char* gShadingData, __global const int* gRayCount,
                                 __global char* gShadowRays, __global const Hit* gShadowHits, __global half* gAoAov)
{
    const uint i = get_global_id(0);
    if (i >= (uint)gRayCount[0]) return;
    const uint pixel = SOA_REF(uint, gShadingData, SR_SD_TARGET, i);
    if (pixel == SR_NO_PIXEL) return;
    (void)gRandSeeds;
    (void)gRays;
    float4 v;
    if (srNoHit(gHits[i]))
        v = (float4)(0.f, 0.f, 0.f, 1.f);
    else if (!srAlive(srLoadRay(gShadowRays, i)))
        return;
    else if (!srNoHit(gShadowHits[i]))
        v = (float4)(0.f, 0.f, 0.f, 1.f);
    else
        v = (float4)(1.f, 1.f, 1.f, 1.f);
    srAddHalf4(gAoAov, pixel, v);
}
