#ifndef TARNEL_CLKERNELS_SHADOWRAYEXTEND_CL
#define TARNEL_CLKERNELS_SHADOWRAYEXTEND_CL

// One segment of a shadow ray's way to its light: the shadow ray was cast
// to its first hit; a surface that lets light through (a transparent
// closure, or a refraction closure without caustics) attenuates it and moves
// its origin past the hit for the next segment, anything else blocks it;
// media between the hits attenuate it by their transmittance. Shared by the
// in-core and the out-of-core extension programs (after the closure
// interpreter and ShadowRayCommon.cl).

// Past a surface the next segment starts this far beyond it.
#define SRE_PASS_OFFSET 0.0001f
#define SRE_NONE 0xFFFFFFFFu
// Built with out-of-core textures, a closure evaluation that missed the
// texture cache raised the work item's fault flag.
#if defined(USE_OOC) && defined(TEXTURE_OOC_PAGE_FAULTED) && !defined(OOC_PAGE_FAULT)
#define OOC_PAGE_FAULT(item) TEXTURE_OOC_PAGE_FAULTED(item)
#endif

// The closure interpreter's inputs at a surface hit of a shadow ray, with
// the texture footprint of the ray's differentials.
static inline void sreSurface(__global char* rays, uint i, Ray r, Hit h, ShaderInputs* in, SCENE_ARGS)
{
    float4 dx, dy;
    GpuData_loadRayDiffs(rays, i, &dx, &dy);
    const SceneSurface s = Scene_surface(&r, &h, dx, dy, SCENE_ARG_LIST);
    const float4 dir = srNormalize3(r.m_to - r.m_from);
    initShaderInputs(in);
    in->m_p = s.m_p;
    in->m_p.w = 0.f;
    in->m_ng = s.m_ng;
    in->m_n = s.m_ns;
    in->m_inVec = dir;
    in->m_outVec = -dir;
    in->m_origin = s.m_origin;
    in->m_pLocal = s.m_pLocal;
    in->m_dpdu = s.m_dpdu;
    in->m_dpdv = s.m_dpdv;
    in->m_uv = s.m_uv.xyz;
    in->m_uv1 = s.m_uv1.xyz;
    vstore_half2(s.m_duvdx, 0, (__private half*)in->m_rayDiffX);
    vstore_half2(s.m_duvdy, 0, (__private half*)in->m_rayDiffY);
    in->m_shapeIdx = s.m_shapeIdx;
    in->m_isEntering = dot(s.m_ng.xyz, dir.xyz) < 0.f ? 1 : 0;
}

// Light that passes a closure: coefficient over pdf for a transparent
// closure or a refraction closure without caustics; 0 (blocked) otherwise.
static inline float4 srePassThrough(const ClosureParams* c)
{
    bool passes = brdfIsTransparent((uint)c->m_type);
    if (c->m_type == BRDF_REFRACT) passes = c->m_params.m_refraction.m_caustics == 0.f;
    if (brdfIsGlossyRefraction((uint)c->m_type)) passes = c->m_params.m_microfacet.m_caustics == 0.f;
    if (!passes || !(c->m_pdf > 0.f)) return (float4)(0.f, 0.f, 0.f, 0.f);
    return getCoeff(c) / c->m_pdf;
}

// Transmittance of a homogeneous medium over a distance.
static inline float4 sreTransmittance(const ClosureParams* c, float distance)
{
    float4 sS, sA, e, g;
    getVolumeProps(c, &sS, &sA, &e, &g);
    const float4 t = sS + sA;
    return (float4)(exp(-t.x * distance), exp(-t.y * distance), exp(-t.z * distance), 1.f);
}

// Runs the closure tree at root over the program (0 without one).
static inline ClosureParams sreEvaluate(uint root, size_t item, ShaderInputs* in, __global const uint4* program,
                                        uint programWords, CLOSURE_EVAL_RESOURCES, RandomState* rs,
                                        bool* evaluated)
{
    float4 mul;
    *evaluated = root != SRE_NONE && program != 0;
    ClosureParams c;
    c.m_type = BRDF_DEFAULT;
    c.m_pdf = 0.f;
    if (*evaluated)
        c = ClosureEval(item, (int)root, program, programWords, in, CLOSURE_EVAL_RESOURCE_ARGS, rs, 0.f, false,
                        &mul, false, 0, 0);
    return c;
}

// One segment for shadow ray i. Returns false when it must be repeated
// (OOC_PAGE_FAULT(item): a texture line was missing; nothing is written).
static inline bool sreExtend(uint item, uint i, uint programWords, uint4 randParam, __global const uint2* gRandSeeds,
                             __global char* gShadowRays, __global const Hit* gShadowHits,
                             __global char* gShadowShadingData, __global int* gAliveCount,
                             CLOSURE_EVAL_RESOURCES)
{
    __global Ray* ray = GpuData_rayPtr(gShadowRays, i);
    const Ray r = *ray;
    if (!srAlive(r)) return true;
    const Hit h = gShadowHits[i];
    __global float4* throughput = &SOA_REF(float4, gShadowShadingData, SR_SD_THROUGHPUT, i);
    __global int* volumeSlot = &SOA_REF(int, gShadowShadingData, SR_SD_TILE, i);
    int volume = *volumeSlot;
    const bool noHit = srNoHit(h);
    if (noHit && volume == -1)
    {
        // The light is reached.
        ray->m_from.w = 0.f;
        return true;
    }
    const int material = noHit ? -1 : srHitMaterial(h, SCENE_ARG_LIST);
    __global const GraphMaterialDescCmp* desc = srMaterial(material, SCENE_ARG_LIST);
    if (!noHit && (!desc || desc->m_hasTransmission == 0u))
    {
        float4 t = *throughput;
        *throughput = (float4)(0.f, 0.f, 0.f, t.w);
        ray->m_from.w = 0.f;
        return true;
    }

    RandomState rs = randomOpen(SOA_REF(uint2, gShadowShadingData, SR_SD_SEED, i), gRandSeeds, randParam);
    __global const uint4* program = Scene_getMaterialPtr(SCENE_ARG_LIST);
    const float4 dir = srNormalize3(r.m_to - r.m_from);
    const float segment = length((r.m_to - r.m_from).xyz) * (noHit ? 1.f : h.m_fraction);
    ShaderInputs in;
    initShaderInputs(&in);
    if (Scene_isSurfaceHit(&h))
        sreSurface(gShadowRays, i, r, h, &in, SCENE_ARG_LIST);
    else
    {
        in.m_p = noHit ? r.m_to : srHitPoint(r, h);
        in.m_n = in.m_ng = -dir;
        in.m_inVec = dir;
        in.m_outVec = -dir;
    }
    float4 c = (float4)(1.f, 1.f, 1.f, 1.f);
    bool evaluated = false;

#ifdef HAS_VOLUME
    {
        // The medium the segment ran through: the one the ray was in, or
        // the hit material's when the ray leaves it here.
        const bool leaving = noHit || h.m_idx == -2 || dot(in.m_ng.xyz, dir.xyz) > 0.f;
        const int medium = noHit ? volume : material;
        __global const GraphMaterialDescCmp* md = srMaterial(medium, SCENE_ARG_LIST);
        if (md && md->m_volumeNode != SRE_NONE)
        {
            if (leaving)
            {
                ClosureParams vc = sreEvaluate(md->m_volumeNode, item, &in, program, programWords,
                                               CLOSURE_EVAL_RESOURCE_ARGS, &rs, &evaluated);
#ifdef OOC_PAGE_FAULT
                if (OOC_PAGE_FAULT(item)) return false;
#endif
                if (evaluated && vc.m_type == BRDF_VOLUME) c *= sreTransmittance(&vc, segment);
                volume = -1;
            }
            else
                volume = medium;
        }
    }
#endif
    if (noHit)
    {
        // Out of the medium and on to the light.
        float4 t = *throughput;
        *throughput = (float4)(t.x * c.x, t.y * c.y, t.z * c.z, t.w);
        *volumeSlot = -1;
        ray->m_from.w = 0.f;
        return true;
    }

    if (desc->m_surface != SRE_NONE)
    {
        ClosureParams sc = sreEvaluate(desc->m_surface, item, &in, program, programWords,
                                       CLOSURE_EVAL_RESOURCE_ARGS, &rs, &evaluated);
#ifdef OOC_PAGE_FAULT
        if (OOC_PAGE_FAULT(item)) return false;
#endif
        c *= srePassThrough(&sc);
        c.w = 1.f;
    }
    bool alive = c.x + c.y + c.z != 0.f;
    float4 t = *throughput;
    *throughput = alive ? (float4)(t.x * c.x, t.y * c.y, t.z * c.z, t.w) : (float4)(0.f, 0.f, 0.f, t.w);
    *volumeSlot = volume;
    SOA_REF(uint2, gShadowShadingData, SR_SD_SEED, i) = randomSeed(&rs);
    if (!alive)
    {
        ray->m_from.w = 0.f;
        return true;
    }
    // On past the surface, on its far side.
    const float4 ng = in.m_ng;
    const float side = dot(ng.xyz, dir.xyz) > 0.f ? 1.f : -1.f;
    float4 from = in.m_p + ng * (side * SRE_PASS_OFFSET);
    from.w = 1.f;
    ray->m_from = from;
    atomic_inc(gAliveCount);
    return true;
}

#endif
