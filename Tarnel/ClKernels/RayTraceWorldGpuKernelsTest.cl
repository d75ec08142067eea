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
    srAddHalf4(gAoAov, pixel, v);
}

// The accumulation kernel's constants.
typedef struct
{
    uint4 m_randParam;
    float m_pdfThreshold;
    float m_radianceClamp;
    uint m_onlyIndirect;
    uint m_padding;
} DirectAccumOptions;

// The lighting AOVs the program is built with, in AOV order.
#ifdef AOV_DIRECT_ILLUMINATION
#define DIA_ARG16 , __global half *gAov16
#else
#define DIA_ARG16
#endif
#ifdef AOV_EMISSION
#define DIA_ARG17 , __global half *gAov17
#else
#define DIA_ARG17
#endif
#ifdef AOV_INDIRECT_ILLUMINATION
#define DIA_ARG18 , __global half *gAov18
#else
#define DIA_ARG18
#endif
#ifdef AOV_DIRECT_DIFFUSE
#define DIA_ARG19 , __global half *gAov19
#else
#define DIA_ARG19
#endif
#ifdef AOV_DIRECT_REFLECT
#define DIA_ARG20 , __global half *gAov20
#else
#define DIA_ARG20
#endif
#ifdef AOV_INDIRECT_DIFFUSE
#define DIA_ARG21 , __global half *gAov21
#else
#define DIA_ARG21
#endif
#ifdef AOV_INDIRECT_REFLECT
#define DIA_ARG22 , __global half *gAov22
#else
#define DIA_ARG22
#endif
#ifdef AOV_REFRACT
#define DIA_ARG23 , __global half *gAov23
#else
#define DIA_ARG23
#endif
#ifdef AOV_VOLUME
#define DIA_ARG24 , __global half *gAov24
#else
#define DIA_ARG24
#endif
#ifdef AOV_LIGHT_GROUP0
#define DIA_ARG25 , __global half *gAov25
#else
#define DIA_ARG25
#endif
#ifdef AOV_LIGHT_GROUP1
#define DIA_ARG26 , __global half *gAov26
#else
#define DIA_ARG26
#endif
#ifdef AOV_LIGHT_GROUP2
#define DIA_ARG27 , __global half *gAov27
#else
#define DIA_ARG27
#endif
#ifdef AOV_LIGHT_GROUP3
#define DIA_ARG28 , __global half *gAov28
#else
#define DIA_ARG28
#endif
#define DIA_LIGHTING_AOVS                                                                                  \
    DIA_ARG16 DIA_ARG17 DIA_ARG18 DIA_ARG19 DIA_ARG20 DIA_ARG21 DIA_ARG22 DIA_ARG23 DIA_ARG24 DIA_ARG25      \
        DIA_ARG26 DIA_ARG27 DIA_ARG28

// Each path's light sample, unoccluded and weighted by the BRDF (its pdf in
// w), over the pdf and times the path throughput, into the pixel and the
// lighting AOVs: by depth (direct below 1) and by the class of the path's
// first closure, by the light's group, and to the volume AOV for media.
__kernel void DirectIlluminationAccumKernel(SCENE_ARGS, TEXTURE_ARGS, __global const uint2* gRandSeeds,
                                            __global char* gShadingData, __global const int* gRayCount,
                                            __global const HitNormal* gHitNormals, __global char* gShadowShadingData,
                                            __global char* gPathData, LIGHT_ARGS,
                                            __global const float2* gLightSelection, __global float4* gFrameBuffer
                                                DIA_LIGHTING_AOVS,
                                            DirectAccumOptions cb)
{
    const uint i = get_global_id(0);
    if (i >= (uint)gRayCount[0]) return;
    (void)gRandSeeds;
    const uint tile = SOA_REF(uint, gShadingData, SR_SD_TILE, i);
    if (tile == SR_NO_PIXEL) return;
    const float4 shadow = SOA_REF(float4, gShadowShadingData, SR_SD_THROUGHPUT, i);
    const float pdf = shadow.w;
    if (pdf == 0.f) return;
    const float4 path = SOA_REF(float4, gShadingData, SR_SD_THROUGHPUT, i);
    if (cb.m_onlyIndirect != 0u && srPathDepthCount(gPathData, tile) == 0u) return;
    if (!(pdf * path.w > cb.m_pdfThreshold)) return;
    float4 c = (float4)(path.x * shadow.x / pdf, path.y * shadow.y / pdf, path.z * shadow.z / pdf, 0.f);
    const uint depth = srNonTransparentDepth(gPathData, tile);
    if (depth != 0u) c = fmin(c, (float4)(cb.m_radianceClamp, cb.m_radianceClamp, cb.m_radianceClamp, 0.f));
    const uint pixel = SOA_REF(uint, gShadingData, SR_SD_TARGET, i);
    gFrameBuffer[pixel] += c;

    const int light = (int)gLightSelection[i].x;
    const int group = getLightGroupIdx(light, LIGHT_ARG_LIST);
    const uint first = srFirstHitBrdf(gPathData, tile);
    (void)gHitNormals;
    (void)group;
    (void)first;
#ifdef AOV_VOLUME
    // The path's hit: the shading data of this generation was read at the
    // hit the hit normals describe.
    const bool media = srMaterialHasVolume(gScene7, (int)gHitNormals[i].m_materialIdx);
#endif
    const bool direct = depth < 1u;
    (void)direct;
#ifdef AOV_DIRECT_ILLUMINATION
    if (direct) srAddHalf4(gAov16, pixel, c);
#endif
#ifdef AOV_INDIRECT_ILLUMINATION
    if (!direct) srAddHalf4(gAov18, pixel, c);
#endif
#ifdef AOV_DIRECT_DIFFUSE
    if (direct && brdfIsDiffuseReflection(first)) srAddHalf4(gAov19, pixel, c);
#endif
#ifdef AOV_DIRECT_REFLECT
    if (direct && brdfIsReflection(first)) srAddHalf4(gAov20, pixel, c);
#endif
#ifdef AOV_INDIRECT_DIFFUSE
    if (!direct && brdfIsDiffuseReflection(first)) srAddHalf4(gAov21, pixel, c);
#endif
#ifdef AOV_INDIRECT_REFLECT
    if (!direct && brdfIsReflection(first)) srAddHalf4(gAov22, pixel, c);
#endif
#ifdef AOV_REFRACT
    if (brdfIsDiffuseRefraction(first) || brdfIsRefraction(first)) srAddHalf4(gAov23, pixel, c);
#endif
#ifdef AOV_VOLUME
    if (first == BRDF_VOLUME || ((brdfIsDiffuseRefraction(first) || brdfIsRefraction(first)) && media))
        srAddHalf4(gAov24, pixel, c);
#endif
#ifdef AOV_LIGHT_GROUP0
    if (group == 0) srAddHalf4(gAov25, pixel, c);
#endif
#ifdef AOV_LIGHT_GROUP1
    if (group == 1) srAddHalf4(gAov26, pixel, c);
#endif
#ifdef AOV_LIGHT_GROUP2
    if (group == 2) srAddHalf4(gAov27, pixel, c);
#endif
#ifdef AOV_LIGHT_GROUP3
    if (group == 3) srAddHalf4(gAov28, pixel, c);
#endif
}

#endif
