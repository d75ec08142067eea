#ifndef TARNEL_CLKERNELS_AOV_H
#define TARNEL_CLKERNELS_AOV_H

// The lighting AOVs (render-target AOV indices 16 to 28): which of them a
// light contribution goes to, and on the device the bound AOV buffers as
// kernel arguments.
//
// Routing of a contribution with the path's first-hit closure type (0xff
// when none), a depth d, the light's group and a volume flag:
//   d < 1: direct illumination; direct diffuse for a diffuse reflection,
//          direct reflect for a reflection type;
//   d >= 1: the indirect counterparts;
//   refract for a diffuse refraction or refraction, at any depth;
//   volume for the volume type, or a (diffuse) refraction with the flag set;
//   light group 0..3 by the group (other groups reach none).
// Emission (17) is not routed: its callers add to it themselves.
//
// On the device the AOVs a program writes are those whose define the host
// put in the options (" -D AOV_DIRECT_ILLUMINATION=16" ...). LIGHTING_AOV_ARGS
// declares their buffers (four halves per pixel) in index order, each with a
// leading comma, and LIGHTING_AOV_ARG_LIST passes them on; both are empty
// without lighting AOVs, e.g.
//   __kernel void K(__global float4* fb LIGHTING_AOV_ARGS, int2 xRange)
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "ClKernels/MaterialTypes.h"
#endif

// Indices of the lighting AOVs (the same numbers as the host's AOVChannel).
#define AOVI_DIRECT_ILLUMINATION 16
#define AOVI_EMISSION 17
#define AOVI_INDIRECT_ILLUMINATION 18
#define AOVI_DIRECT_DIFFUSE 19
#define AOVI_DIRECT_REFLECT 20
#define AOVI_INDIRECT_DIFFUSE 21
#define AOVI_INDIRECT_REFLECT 22
#define AOVI_REFRACT 23
#define AOVI_VOLUME 24
#define AOVI_LIGHT_GROUP0 25
#define AOVI_LIGHT_GROUP3 28
#define AOVI_LIGHTING_FIRST AOVI_DIRECT_ILLUMINATION
#define AOVI_LIGHTING_LAST AOVI_LIGHT_GROUP3

TARNEL_NS_BEGIN
GM_NS_BEGIN

// The lighting AOVs a contribution goes to: bit k set for AOV index k.
GM_FUNC uint32_t aovLightingRoute(uint32_t firstHitType, int depth, int lightGroup, bool volume)
{
    const bool direct = depth < 1;
    uint32_t m = 1u << (direct ? AOVI_DIRECT_ILLUMINATION : AOVI_INDIRECT_ILLUMINATION);
    if (brdfIsDiffuseReflection(firstHitType)) m |= 1u << (direct ? AOVI_DIRECT_DIFFUSE : AOVI_INDIRECT_DIFFUSE);
    if (brdfIsReflection(firstHitType)) m |= 1u << (direct ? AOVI_DIRECT_REFLECT : AOVI_INDIRECT_REFLECT);
    const bool refracted = brdfIsDiffuseRefraction(firstHitType) || brdfIsRefraction(firstHitType);
    if (refracted) m |= 1u << AOVI_REFRACT;
    if (firstHitType == (uint32_t)BRDF_VOLUME || (volume && refracted)) m |= 1u << AOVI_VOLUME;
    if (lightGroup >= 0 && lightGroup <= 3) m |= 1u << (AOVI_LIGHT_GROUP0 + lightGroup);
    return m;
}

GM_NS_END
TARNEL_NS_END

#ifdef __OPENCL_VERSION__

#ifdef AOV_DIRECT_ILLUMINATION
#define AOVA_16 , __global half *gAovDirectIllumination
#define AOVL_16 , gAovDirectIllumination
#else
#define AOVA_16
#define AOVL_16
#endif
#ifdef AOV_EMISSION
#define AOVA_17 , __global half *gAovEmission
#define AOVL_17 , gAovEmission
#else
#define AOVA_17
#define AOVL_17
#endif
#ifdef AOV_INDIRECT_ILLUMINATION
#define AOVA_18 , __global half *gAovIndirectIllumination
#define AOVL_18 , gAovIndirectIllumination
#else
#define AOVA_18
#define AOVL_18
#endif
#ifdef AOV_DIRECT_DIFFUSE
#define AOVA_19 , __global half *gAovDirectDiffuse
#define AOVL_19 , gAovDirectDiffuse
#else
#define AOVA_19
#define AOVL_19
#endif
#ifdef AOV_DIRECT_REFLECT
#define AOVA_20 , __global half *gAovDirectReflect
#define AOVL_20 , gAovDirectReflect
#else
#define AOVA_20
#define AOVL_20
#endif
#ifdef AOV_INDIRECT_DIFFUSE
#define AOVA_21 , __global half *gAovIndirectDiffuse
#define AOVL_21 , gAovIndirectDiffuse
#else
#define AOVA_21
#define AOVL_21
#endif
#ifdef AOV_INDIRECT_REFLECT
#define AOVA_22 , __global half *gAovIndirectReflect
#define AOVL_22 , gAovIndirectReflect
#else
#define AOVA_22
#define AOVL_22
#endif
#ifdef AOV_REFRACT
#define AOVA_23 , __global half *gAovRefract
#define AOVL_23 , gAovRefract
#else
#define AOVA_23
#define AOVL_23
#endif
#ifdef AOV_VOLUME
#define AOVA_24 , __global half *gAovVolume
#define AOVL_24 , gAovVolume
#else
#define AOVA_24
#define AOVL_24
#endif
#ifdef AOV_LIGHT_GROUP0
#define AOVA_25 , __global half *gAovLightGroup0
#define AOVL_25 , gAovLightGroup0
#else
#define AOVA_25
#define AOVL_25
#endif
#ifdef AOV_LIGHT_GROUP1
#define AOVA_26 , __global half *gAovLightGroup1
#define AOVL_26 , gAovLightGroup1
#else
#define AOVA_26
#define AOVL_26
#endif
#ifdef AOV_LIGHT_GROUP2
#define AOVA_27 , __global half *gAovLightGroup2
#define AOVL_27 , gAovLightGroup2
#else
#define AOVA_27
#define AOVL_27
#endif
#ifdef AOV_LIGHT_GROUP3
#define AOVA_28 , __global half *gAovLightGroup3
#define AOVL_28 , gAovLightGroup3
#else
#define AOVA_28
#define AOVL_28
#endif

#define LIGHTING_AOV_ARGS                                                                                   \
    AOVA_16 AOVA_17 AOVA_18 AOVA_19 AOVA_20 AOVA_21 AOVA_22 AOVA_23 AOVA_24 AOVA_25 AOVA_26 AOVA_27 AOVA_28
#define LIGHTING_AOV_ARG_LIST                                                                               \
    AOVL_16 AOVL_17 AOVL_18 AOVL_19 AOVL_20 AOVL_21 AOVL_22 AOVL_23 AOVL_24 AOVL_25 AOVL_26 AOVL_27 AOVL_28

// The bound buffer of lighting AOV index k, or 0.
static inline __global half* Aov_lightingBuffer(int k LIGHTING_AOV_ARGS)
{
    switch (k)
    {
#ifdef AOV_DIRECT_ILLUMINATION
    case 16: return gAovDirectIllumination;
#endif
#ifdef AOV_EMISSION
    case 17: return gAovEmission;
#endif
#ifdef AOV_INDIRECT_ILLUMINATION
    case 18: return gAovIndirectIllumination;
#endif
#ifdef AOV_DIRECT_DIFFUSE
    case 19: return gAovDirectDiffuse;
#endif
#ifdef AOV_DIRECT_REFLECT
    case 20: return gAovDirectReflect;
#endif
#ifdef AOV_INDIRECT_DIFFUSE
    case 21: return gAovIndirectDiffuse;
#endif
#ifdef AOV_INDIRECT_REFLECT
    case 22: return gAovIndirectReflect;
#endif
#ifdef AOV_REFRACT
    case 23: return gAovRefract;
#endif
#ifdef AOV_VOLUME
    case 24: return gAovVolume;
#endif
#ifdef AOV_LIGHT_GROUP0
    case 25: return gAovLightGroup0;
#endif
#ifdef AOV_LIGHT_GROUP1
    case 26: return gAovLightGroup1;
#endif
#ifdef AOV_LIGHT_GROUP2
    case 27: return gAovLightGroup2;
#endif
#ifdef AOV_LIGHT_GROUP3
    case 28: return gAovLightGroup3;
#endif
    default: return 0;
    }
}

// A contribution c (rgb) routed into the bound lighting AOVs of a pixel.
static inline void Aov_addLighting(float4 c, uint pixel, uint firstHitType, int depth, int lightGroup, bool volume
                                   LIGHTING_AOV_ARGS)
{
    const uint route = aovLightingRoute(firstHitType, depth, lightGroup, volume);
    for (int k = AOVI_LIGHTING_FIRST; k <= AOVI_LIGHTING_LAST; ++k)
    {
        if ((route & (1u << k)) == 0u) continue;
        __global half* aov = Aov_lightingBuffer(k LIGHTING_AOV_ARG_LIST);
        if (aov) Pixel_addHalfRgb(aov, pixel, c);
    }
}

// The rgb of c into the emission AOV when it is bound.
static inline void Aov_addEmission(float4 c, uint pixel LIGHTING_AOV_ARGS)
{
    __global half* aov = Aov_lightingBuffer(AOVI_EMISSION LIGHTING_AOV_ARG_LIST);
    if (aov) Pixel_addHalfRgb(aov, pixel, c);
}

// A sample weight into the w of every bound lighting AOV (emission included).
static inline void Aov_addLightingWeight(float w, uint pixel LIGHTING_AOV_ARGS)
{
    for (int k = AOVI_LIGHTING_FIRST; k <= AOVI_LIGHTING_LAST; ++k)
    {
        __global half* aov = Aov_lightingBuffer(k LIGHTING_AOV_ARG_LIST);
        if (aov) Pixel_addHalfW(aov, pixel, w);
    }
}

#endif
#endif
