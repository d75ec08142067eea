#ifndef TARNEL_CLKERNELS_RAYTRACEWORLDGPUKERNELSTEST_CL
#define TARNEL_CLKERNELS_RAYTRACEWORLDGPUKERNELSTEST_CL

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
    Pixel_addHalf4(gAoAov, pixel, v);
}

// Each path's light sample, unoccluded and weighted by the BRDF (its pdf in
// w), over the pdf and times the path throughput, into the pixel and the
// lighting AOVs: by depth (direct below 1) and by the class of the path's
// first closure, by the light's group, and to the volume AOV for media.
// The buffers' headers come by value (SoaHeader): no record's address needs
// a read of a header.
#define DIA_AT(Type, buffer, header, a, e) ((__global Type*)soaElementAt((buffer), &(header), (a), (e)))
__kernel void DirectIlluminationAccumKernel(SCENE_ARGS, TEXTURE_ARGS, __global const uint2* gRandSeeds,
                                            __global char* gShadingData, __global const int* gRayCount,
                                            __global const HitNormal* gHitNormals, __global char* gShadowShadingData,
                                            __global char* gPathData, LIGHT_ARGS,
                                            __global const float2* gLightSelection, __global float4* gFrameBuffer
                                                LIGHTING_AOV_ARGS,
                                            Options cb, SoaHeader hShading, SoaHeader hShadowShading,
                                            SoaHeader hPaths)
{
    const uint i = get_global_id(0);
    if (i >= (uint)gRayCount[0]) return;
    (void)gRandSeeds;
    const uint tile = *DIA_AT(uint, gShadingData, hShading, SR_SD_TILE, i);
    if (tile == SR_NO_PIXEL) return;
    const float4 shadow = *DIA_AT(float4, gShadowShadingData, hShadowShading, SR_SD_THROUGHPUT, i);
    const float pdf = shadow.w;
    if (pdf == 0.f) return;
    const float4 path = *DIA_AT(float4, gShadingData, hShading, SR_SD_THROUGHPUT, i);
    __global const PathFlags* flags = DIA_AT(PathFlags, gPathData, hPaths, GD_PD_FLAGS, tile);
    if (cb.m_onlyIndirect != 0u && flags->m_depth == 0u) return;
    // The pdf threshold was applied where the sample was weighted, to the
    // light's own density (BrdfEvalKernel); the survivors carry it.
    const uint depth = DIA_AT(PathDepth, gPathData, hPaths, GD_PD_DEPTH, tile)->m_nonTransparent;
    const float inv = 1.f / pdf;
    float4 c = (float4)(path.x * shadow.x * inv, path.y * shadow.y * inv, path.z * shadow.z * inv, 0.f);
    if (depth != 0u) c = fmin(c, (float4)(cb.m_radianceMax, cb.m_radianceMax, cb.m_radianceMax, 0.f));
    const uint pixel = *DIA_AT(uint, gShadingData, hShading, SR_SD_TARGET, i);
    Pixel_addRgb(gFrameBuffer, pixel, c);

    const int light = (int)gLightSelection[i].x;
    const int group = getLightGroupIdx(light, LIGHT_ARG_LIST);
    const bool media = srMaterialHasVolume((int)gHitNormals[i].m_materialIdx, SCENE_ARG_LIST);
    Aov_addLighting(c, pixel, flags->m_firstHitBrdfType, (int)depth, group, media LIGHTING_AOV_ARG_LIST);
}

#endif
