// Surface-shading kernels of the path tracer's sampling program: the
// environment as a shading point for rays that missed, the background and
// environment light reached by path rays, and the end of paths at their
// depth limits. Work buffers and path records are those of GpuData.h, the
// lights and textures those of Light.cl and Texture.cl.

#ifndef TARNEL_CLKERNELS_RAYTRACEWORLDGPUKERNELS_SAMPLING_CL
#define TARNEL_CLKERNELS_RAYTRACEWORLDGPUKERNELS_SAMPLING_CL

// Previous pdf that switches multiple importance weighting off.
#define SMP_NO_MIS_PDF 123.0f
// Non-transparent depth from which radiance is clamped.
#define SMP_CLAMP_DEPTH 2

// The debug AOV buffers the frame's options name, in channel order.
#ifdef AOV_DEBUG0
#define SMP_DEBUG_AOV0 , __global half* gAovDebug0
#else
#define SMP_DEBUG_AOV0
#endif
#ifdef AOV_DEBUG1
#define SMP_DEBUG_AOV1 , __global half* gAovDebug1
#else
#define SMP_DEBUG_AOV1
#endif
#ifdef AOV_DEBUG2
#define SMP_DEBUG_AOV2 , __global half* gAovDebug2
#else
#define SMP_DEBUG_AOV2
#endif
#ifdef AOV_DEBUG3
#define SMP_DEBUG_AOV3 , __global half* gAovDebug3
#else
#define SMP_DEBUG_AOV3
#endif
#define SMP_DEBUG_AOV_PARAMS SMP_DEBUG_AOV0 SMP_DEBUG_AOV1 SMP_DEBUG_AOV2 SMP_DEBUG_AOV3

// The environment light a ray sees: the background light for primary paths
// when there is one, else the base light; past the primary hit the override
// for the class of the previous scattering, where set.
static inline int smpEnvironmentLight(IBLSetMatIdx ibl, bool primary, int depth, uint prevType)
{
    int e = primary && ibl.m_background >= 0 ? ibl.m_background : ibl.m_base;
    if (depth > 0)
    {
        if (brdfIsReflection(prevType) && ibl.m_reflection >= 0)
            e = ibl.m_reflection;
        else if (brdfIsRefraction(prevType) && ibl.m_refraction >= 0)
            e = ibl.m_refraction;
        else if (brdfIsTransparent(prevType) && ibl.m_transparency >= 0)
            e = ibl.m_transparency;
    }
    return e;
}

static inline float4 smpNormalize3(float4 v)
{
    const float l = length(v.xyz);
    return l > 0.0f ? (float4)(v.xyz / l, 0.0f) : (float4)(0.0f);
}

// Rays that missed are shaded as the environment: when the environment
// light the ray sees is an image, the hit-normal record becomes a point of
// that image (normals facing back along the ray, the image coordinates of
// the direction, the image's shader) so that shader execution evaluates the
// image's shader there; any other environment leaves no material (-1).
// Hits on a mesh-light face that is a portal of an image get the image's
// coordinates and shader the same way; cHasPortals is 0 when the light table
// holds no portal, and the hits' faces are then not read.
// The buffers' headers come by value (SoaHeader).
__kernel void UpdateHitInfoForMissKernel(SCENE_ARGS, __global char* gRays, __global const Hit* gHits,
                                         __global char* gShadingData, __global const int* gRayCount,
                                         __global HitNormal* gHitNormals, LIGHT_ARGS, __global char* gPathData,
                                         IBLSetMatIdx cb_ibl, SoaHeader hRays, SoaHeader hShading, SoaHeader hPaths,
                                         uchar cHasPortals)
{
    const int i = get_global_id(0);
    if (i >= gRayCount[0]) return;
    const Hit hit = gHits[i];
    // Without a portal only misses have work: no other ray is read.
    if (hit.m_idx != -1 && cHasPortals == 0) return;
    const Ray ray = *(__global const Ray*)soaElementAt(gRays, &hRays, GD_RAYS_RAY, (uint)i);
    if (!GpuData_isAlive(&ray)) return;
    // The ray's direction is needed only where an image is looked up.
    if (hit.m_idx == -1)
    {
        const uint tilePixel =
            *(__global const uint*)soaElementAt(gShadingData, &hShading, GD_SD_TILE_PIXEL, (uint)i);
        if (tilePixel == GD_NO_PIXEL) return;
        const PathFlags flags = *(__global const PathFlags*)soaElementAt(gPathData, &hPaths, GD_PD_FLAGS, tilePixel);
        const int env = smpEnvironmentLight(cb_ibl, (flags.m_flags & SDFLAGS_PRIMARY) != 0u, (int)flags.m_depth,
                                            flags.m_rayType);
        __global HitNormal* hn = gHitNormals + i;
        if (Light_getType(env, LIGHT_ARG_LIST) != LIGHT_IBL)
        {
            hn->m_materialIdx = 0xFFFFFFFFu;
            return;
        }
        __global const char* ibl = Light_getRecord(env, LIGHT_ARG_LIST);
        const float4 dir = smpNormalize3(ray.m_to - ray.m_from);
        const float2 uv = Ibl_getUV(ibl, dir);
        hn->m_ng = -dir;
        hn->m_ns = -dir;
        hn->m_uv = (float4)(uv.x, uv.y, 0.0f, 0.0f);
        hn->m_uv1 = (float4)(0.0f);
        hn->m_materialIdx = Ibl_getShaderIdx(ibl);
        for (int k = 0; k < 4; ++k) hn->m_vtxValues[k] = 0;
        return;
    }
    if (!Scene_isSurfaceHit(&hit)) return;
    const int light = Scene_getFace(&hit, SCENE_ARG_LIST)->m_lightIdx;
    if (light < 0 || !LightHasPortal(light, LIGHT_ARG_LIST)) return;
    const int env = MeshLight_getPortalIdx(Light_getRecord(light, LIGHT_ARG_LIST));
    if (Light_getType(env, LIGHT_ARG_LIST) != LIGHT_IBL) return;
    __global const char* ibl = Light_getRecord(env, LIGHT_ARG_LIST);
    const float2 uv = Ibl_getUV(ibl, smpNormalize3(ray.m_to - ray.m_from));
    // Shaded as a surface point, whose v the image node reads as 1 - v.
    gHitNormals[i].m_uv = (float4)(uv.x, 1.0f - uv.y, 0.0f, 0.0f);
    gHitNormals[i].m_materialIdx = Ibl_getShaderIdx(ibl);
}

// Light the path reaches by itself where it leaves the scene: the background
// texture behind primary rays, else the environment light the ray sees,
// weighted against the BRDF sampling that chose the ray.
__kernel void BackgroundShader(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global const Hit* gHits,
                               __global char* gShadingData, __global char* gPathData, __global const int* gRayCount,
                               LIGHT_ARGS, __global const float2* gLightSelection,
                               __global const ClosureParams* gClosures,
                               __global float4* gFrameBuffer LIGHTING_AOV_ARGS, int4 cb_envLights,
                               int cb_backgroundLight, int cb_backgroundTexture, int2 cb_resolution, uchar cb_xFlip,
                               uchar cb_yFlip, float cb_radianceClamp, uint cb_onlyIndirect,
                               uchar cb_transparentBackground)
{
    const int i = get_global_id(0);
    if (i >= gRayCount[0]) return;
    const Ray ray = GpuData_loadRay(gRays, (uint)i);
    const float4 segment = (float4)(ray.m_to.xyz - ray.m_from.xyz, 0.0f);
    if (!GpuData_isAlive(&ray) || dot(segment, segment) == 0.0f) return;
    const uint tilePixel = GpuData_tilePixel(gShadingData, (uint)i);
    if (tilePixel == GD_NO_PIXEL) return;
    const uint pixel = GpuData_imagePixel(gShadingData, (uint)i);
    const PathFlags flags = *GpuData_pathFlagsPtr(gPathData, tilePixel);
    const bool primary = (flags.m_flags & SDFLAGS_PRIMARY) != 0u;
    const int depth = (int)flags.m_depth;
    const uint prevType = flags.m_rayType;
    if (primary && brdfIsTransparent(prevType) && cb_transparentBackground) return;

    const bool miss = gHits[i].m_idx == -1;
    const float4 throughput = *GpuData_throughputPtr(gShadingData, (uint)i);
    if (primary && miss && cb_backgroundTexture >= 0)
    {
        const float2 uv = GpuData_backgroundUv(*GpuData_sampleLocationPtr(gPathData, tilePixel), cb_resolution,
                                          cb_xFlip != 0, cb_yFlip != 0);
        const float4 c = Texture_fetch(cb_backgroundTexture, uv.x, uv.y, TEXTURE_ARG_LIST);
        Pixel_addRgb(gFrameBuffer, pixel, c * throughput);
        return;
    }
    const float2 selection = gLightSelection[i];
    if (!miss || selection.x == -1.0f || (throughput.x == 0.0f && throughput.y == 0.0f && throughput.z == 0.0f))
        return;
    IBLSetMatIdx ibl;
    ibl.m_background = cb_backgroundLight;
    ibl.m_base = cb_envLights.x;
    ibl.m_reflection = cb_envLights.y;
    ibl.m_refraction = cb_envLights.z;
    ibl.m_transparency = cb_envLights.w;
    const int env = smpEnvironmentLight(ibl, primary, depth, prevType);
    if (env < 0) return;

    const float4 dir = smpNormalize3(segment);
    const float4 prevNormal = *GpuData_prevNormalPtr(gPathData, tilePixel);
    float lightPdf = 0.0f;
    float4 radiance = uber_env_light_getRadiance(env, (float4)(prevNormal.xyz, 0.0f), dir, &lightPdf, LIGHT_ARG_LIST,
                                                 TEXTURE_ARG_LIST);
    if (Light_getType(env, LIGHT_ARG_LIST) == LIGHT_IBL && Ibl_hasShader(Light_getRecord(env, LIGHT_ARG_LIST)))
    {
        // The image's shader ran at this ray as its closure (without a
        // shader the record holds no closure of this ray).
        const ClosureParams closure = gClosures[i];
        radiance.xyz *= (float3)(closure.m_coeffx, closure.m_coeffy, closure.m_coeffz);
    }
    if (selection.y != 0.0f) lightPdf *= selection.y;
    const float brdfPdf = flags.m_prevPdf;
    float w = 1.0f;
    const bool weighted = brdfPdf != SMP_NO_MIS_PDF && !brdfIsSpecular(prevType) &&
                          (!brdfIsTransparent(prevType) || !primary) && (brdfPdf != 0.0f || lightPdf != 0.0f);
    if (weighted) w = brdfPdf / (brdfPdf + lightPdf);

    float4 c = (float4)(radiance.xyz * throughput.xyz * w, 0.0f);
    c = (float4)(isnan(c.x) ? 0.0f : c.x, isnan(c.y) ? 0.0f : c.y, isnan(c.z) ? 0.0f : c.z, 0.0f);
    const PathDepth counters = *GpuData_pathDepthPtr(gPathData, tilePixel);
    if ((int)counters.m_nonTransparent >= SMP_CLAMP_DEPTH)
        c = (float4)(fmin(c.x, cb_radianceClamp), fmin(c.y, cb_radianceClamp), fmin(c.z, cb_radianceClamp), 0.0f);
    if (!(depth < 2 && cb_onlyIndirect)) Pixel_addRgb(gFrameBuffer, pixel, c);
    const bool volume = (flags.m_flags & SDFLAGS_WAS_VOLUME) != 0u;
    Aov_addLighting(c, pixel, flags.m_firstHitBrdfType, (int)counters.m_nonTransparent - 1,
                    getLightGroupIdx(env, LIGHT_ARG_LIST), volume LIGHTING_AOV_ARG_LIST);
    if (brdfPdf == 1.0f) Aov_addEmission(c, pixel LIGHTING_AOV_ARG_LIST);
}

// Ends paths: a ray past the bounce limit, or past its primary hit while a
// forced kill is in effect, becomes a miss unless its last scattering was
// specular or it sits at a volume scattering point (shrClearsHit). With the
// "ray alive" debug view, primary rays paint their pixel white on a hit and
// red on a miss.
__kernel void KillRaysKernel(__global uint2* gRandSeeds, __global char* gRays, __global Hit* gHits,
                             __global char* gShadingData, __global const int* gRayCount, __global char* gPathData,
                             __global float4* gFrameBuffer SMP_DEBUG_AOV_PARAMS, uint cb_forceKill,
                             int cb_maxRecursion)
{
    const int i = get_global_id(0);
    if (i >= gRayCount[0]) return;
    const uint tilePixel = GpuData_tilePixel(gShadingData, (uint)i);
    if (tilePixel == GD_NO_PIXEL) return;
    const PathFlags flags = *GpuData_pathFlagsPtr(gPathData, tilePixel);
    const int depth = (int)flags.m_depth;
    const int scatter = (flags.m_flags & SDFLAGS_SCATTER_EVENT) != 0u;
    if (shrClearsHit(depth, cb_maxRecursion, cb_forceKill, flags.m_prevPdf, scatter))
    {
        gHits[i].m_fraction = 1.0f;
        gHits[i].m_idx = -1;
        gHits[i].m_subShapeIdx = -1;
    }
#if defined(AOV_DEBUG0) && defined(AOVDBG_TYPE0) && AOVDBG_TYPE0 == 3
    if (depth == 0 && GpuData_isRayAlive(gRays, (uint)i))
    {
        const uint pixel = GpuData_imagePixel(gShadingData, (uint)i);
        const float4 colour = gHits[i].m_idx != -1 ? (float4)(1.0f, 1.0f, 1.0f, 1.0f) : (float4)(1.0f, 0.0f, 0.0f, 1.0f);
        vstore_half4(colour, pixel, gAovDebug0);
    }
#endif
}

#endif
