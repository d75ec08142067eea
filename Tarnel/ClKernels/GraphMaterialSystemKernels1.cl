// The value of each path's closure for the direction of its light sample.
//
// The light-sampling stage leaves, per path ray i, shadow ray i towards the
// sampled light and in the shadow shading data the light's radiance after
// occlusion with its pdf in w. BrdfEvalKernel turns that into the weighted
// contribution: radiance x closure value x cosine x the balance heuristic
// weight against the path's own sampling, w = the combined pdf.

// Point, spot, directional and goniophotometric lights (header types 0, 1, 2
// and 6) have no extent: their samples get no weight against the closure.
static inline bool gmk1_lightIsSingular(__global const int2* gLightHeader, int lightIdx)
{
    if (lightIdx < 0) return false;
    const int type = gLightHeader[lightIdx].x;
    return type == 0 || type == 1 || type == 2 || type == 6;
}

// The buffers' headers come by value (SoaHeader): the element addresses of
// the records a path reads and writes need no read of a header.
#define GMK1_AT(Type, buffer, header, array, e) ((__global Type*)soaElementAt((buffer), &(header), (array), (e)))

__kernel void BrdfEvalKernel(SCENE_ARGS, TEXTURE_ARGS, __global const char* gRays, __global const Hit* gHits,
                             __global char* gShadingData, __global const int* gNRays,
                             __global const HitNormal* gHitNormals, __global const int2* gLightHeader,
                             __global const char* gLightData, __global const uint2* gRandSeeds,
                             __global const float2* gLightSelection, __global char* gPathData,
                             __global char* gShadowShadingData, __global char* gShadowRays,
                             __global const ClosureParams* gClosures
#ifdef AOV_SHADOW_CATCHER
                             , __global half* gAovShadowCatcher
#endif
                             MSK_DEBUG_AOV_ARGS, BrdfEvalConstants cb, SoaHeader hRays, SoaHeader hShading,
                             SoaHeader hPaths, SoaHeader hShadowShading, SoaHeader hShadowRays)
{
    (void)gLightData;
    (void)gRandSeeds;
    const int gid = get_global_id(0);
    if (gid >= gNRays[0]) return;
    const uint i = (uint)gid;
    const Ray ray = *GMK1_AT(const Ray, (__global char*)gRays, hRays, GD_RAYS_RAY, i);
    const Hit hit = gHits[i];
    const float2 selection = gLightSelection[i];
    if (!GpuData_isAlive(&ray) || msk_isMiss(&hit) || selection.y == 0.f) return;
    const uint pixel = *GMK1_AT(uint, gShadingData, hShading, GD_SD_TILE_PIXEL, i);
    if (pixel == GD_NO_PIXEL) return;

    __global PathFlags* flags = GMK1_AT(PathFlags, gPathData, hPaths, GD_PD_FLAGS, pixel);
    const int depth = (int)flags->m_depth;
    __global Ray* shadowRay = GMK1_AT(Ray, gShadowRays, hShadowRays, GD_RAYS_RAY, i);
    const Ray shadow = *shadowRay;
    const float4 wo = msk_rayDirection(&shadow);
    const float4 inVec = msk_rayDirection(&ray);
    const bool roulette = materialStageRouletteActive(cb.m_rrDepth, depth);
    const ClosureParams closure = msk_loadClosure(gClosures + i);

    float4 f;
    float bsdfPdf, nDotV, closurePdf;
#ifdef BRDF16
    if ((flags->m_flags & SDFLAGS_SCATTER_EVENT) != 0u)
    {
        f = Volume_Evaluate(closure.m_params.m_volume.m_gx, -inVec, wo);
        bsdfPdf = f.w;
        nDotV = 1.f;
        closurePdf = 1.f;
    }
    else
#endif
    {
        const HitNormal hn = gHitNormals[i];
        const float4 ng = normalize3(make_float4(hn.m_ng.x, hn.m_ng.y, hn.m_ng.z, 0.f));
        const float4 sn = make_float4(hn.m_ns.x, hn.m_ns.y, hn.m_ns.z, 0.f);
        if (!materialStageEvaluateSurface(&closure, inVec, ng, sn, wo, cb.m_diffuseRayDepth, depth, &f, &bsdfPdf,
                                          &nDotV))
        {
            shadowRay->m_from.w = 0.f;
            return;
        }
        closurePdf = closure.m_pdf;
    }
    // The path's throughput and random state are read only where they
    // count: under Russian roulette, and for a light sample at or below the
    // density threshold.
    if (roulette)
        bsdfPdf *= materialStageSurvival(*GMK1_AT(const float4, gShadingData, hShading, GD_SD_THROUGHPUT, i), cb.m_rrMin);
    // The light sample is read once the closure is evaluated: nothing of it
    // is held across the evaluation.
    const bool singularLight = gmk1_lightIsSingular(gLightHeader, (int)selection.x);
    __global float4* sample = GMK1_AT(float4, gShadowShadingData, hShadowShading, GD_SD_THROUGHPUT, i);
    const float4 le = *sample;
    const float pdf = le.w * selection.y;
    const float w = singularLight ? 1.f : materialStageMisWeight(pdf, bsdfPdf);
    // A light sample whose own density is at or below the threshold counts
    // by Russian roulette, as on the CPU: the light's density alone decides,
    // never its product with the densities of the bounces before, which
    // shrinks with every bounce and would cut ever more of the deep samples.
    // The number is hashed from the path's random state and depth: no
    // dimension of the path's sequence moves, and it never depends on the
    // ray's place in the launch, so a frame split into strips draws the same
    // numbers as the whole frame. A dropped sample adds nothing and its
    // shadow ray goes.
    const float survival = randomThresholdSurvival(le.w, cb.m_pdfThreshold);
    const bool kept =
        survival >= 1.f ||
        randomHashUnit(*GMK1_AT(const uint2, gShadingData, hShading, GD_SD_RANDOM_SEED, i), (uint)depth) < survival;
    const float scale = kept ? materialStageDivideUnlessOne(nDotV * w, survival) : 0.f;
    float4 value = kept ? make_float4(le.x * f.x * scale, le.y * f.y * scale, le.z * f.z * scale, pdf * closurePdf)
                        : make_float4(0.f, 0.f, 0.f, 0.f);
    *sample = value;
    if (value.w == 0.f || nDotV == 0.f) shadowRay->m_from.w = 0.f;

#ifdef AOV_SHADOW_CATCHER
    if (gAovShadowCatcher && (flags->m_flags & SDFLAGS_PRIMARY) != 0u)
    {
        float4 v = make_float4(0.f, 0.f, 0.f, 1.f);
        if (pdf != 0.f && nDotV != 0.f && (msk_shapeFlags(&hit, SCENE_ARG_LIST) & SHAPEDATA_FLAG_SHADOW_CATCHER) != 0u)
        {
            // The unoccluded mean the light-sampling stage left in the
            // sample's image-pixel slot.
            const float unoccluded = as_float(GpuData_imagePixel(gShadowShadingData, i));
            const float k = nDotV / pdf;
            v = make_float4((le.x + le.y + le.z) / 3.f * k, unoccluded * k, 1.f, 1.f);
        }
        Pixel_addHalfRgb(gAovShadowCatcher, GpuData_imagePixel(gShadingData, i), v);
    }
#endif
}
