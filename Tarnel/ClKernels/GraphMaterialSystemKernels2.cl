// Next directions of the live paths and the per-lobe depth counters.
//
// BrdfSampleKernel samples the closure shading execution left for each ray
// (or the phase function at a volume scattering point), applies Russian
// roulette and writes the surviving paths, compacted, into the next ray
// generation. IncrementDepthKernel counts the bounce in the lobe its closure
// belongs to and ends paths that pass a lobe's limit;
// KillRaysIncrementDepthKernel ends the paths at the bounce limit first, in
// the same pass.

// The hit distance stored as a half in the path's depth record.
static inline float gmk2_loadHalf(__global const ushort* h) { return vload_half(0, (__global const half*)h); }
static inline void gmk2_storeHalf(__global ushort* h, float v) { vstore_half(v, 0, (__global half*)h); }

// The buffers' headers come by value (SoaHeader): the element addresses of
// the records a path reads and writes need no read of a header.
#define GMK2_AT(Type, buffer, header, array, e) ((__global Type*)soaElementAt((buffer), (header), (array), (e)))

// GMK2_NO_RAY_DIFFS: no stage reads the differentials of path rays (shader
// execution builds no surface frame), so none are made or written.
//
// The next ray of a path that goes on, written into the next generation
// once its slot there is known.
typedef struct
{
    Ray m_ray;
#ifndef GMK2_NO_RAY_DIFFS
    float4 m_dx;
    float4 m_dy;
#endif
    float4 m_throughput;
    uint2 m_seed;
    uint m_pixel;
    uint m_imagePixel;
} Gmk2NextRay;

// Samples the next direction of ray i and updates its path records; true
// when the path goes on, with its next ray in *result (the work-item's slot
// of the group's table: written once, field by field, where a private copy
// would be stored and read back whole before it).
static bool gmk2_sampleNext(SCENE_ARGS, __global const uint2* gRandSeeds, __global char* gRays,
                            __global const Hit* gHits, __global char* gShadingData,
                            __global const HitNormal* gHitNormals, __global const ClosureParams* gClosures,
                            __global char* gPathData, const BrdfEvalConstants cb, const SoaHeader* hRays,
                            const SoaHeader* hShading, const SoaHeader* hPaths, const uint i, __local Gmk2NextRay* result)
{
    const Ray ray = *GMK2_AT(Ray, gRays, hRays, GD_RAYS_RAY, i);
    const Hit hit = gHits[i];
    if (!GpuData_isAlive(&ray) || msk_isMiss(&hit)) return false;
    const uint pixel = *GMK2_AT(uint, gShadingData, hShading, GD_SD_TILE_PIXEL, i);
    if (pixel == GD_NO_PIXEL) return false;

    __global PathFlags* flags = GMK2_AT(PathFlags, gPathData, hPaths, GD_PD_FLAGS, pixel);
    __global PathDepth* depths = GMK2_AT(PathDepth, gPathData, hPaths, GD_PD_DEPTH, pixel);
    __global float4* prevNormal = GMK2_AT(float4, gPathData, hPaths, GD_PD_PREV_NORMAL, pixel);
    __global uint2* seed = GMK2_AT(uint2, gShadingData, hShading, GD_SD_RANDOM_SEED, i);
    __global const float4* throughput = GMK2_AT(float4, gShadingData, hShading, GD_SD_THROUGHPUT, i);
    const uint imagePixel = *GMK2_AT(uint, gShadingData, hShading, GD_SD_IMAGE_PIXEL, i);
    const int depth = (int)flags->m_depth;
    const bool primary = (flags->m_flags & SDFLAGS_PRIMARY) != 0u;
    const float4 inVec = msk_rayDirection(&ray);
    float4 x = Scene_hitPoint(&ray, &hit);
    const float hitDistance = x.w;
    x.w = 1.f;
    const HitNormal hn = gHitNormals[i];
    const float4 ng = normalize3(make_float4(hn.m_ng.x, hn.m_ng.y, hn.m_ng.z, 0.f));

    RandomState rng = randomOpen(*seed, gRandSeeds, cb.m_randParam);
    ClosureParams closure = gClosures[i];
    uint type;
    MaterialStageRay next;
#ifdef BRDF16
    const bool scatter = (flags->m_flags & SDFLAGS_SCATTER_EVENT) != 0u;
#else
    const bool scatter = false;
#endif
    if (scatter)
    {
#ifdef BRDF16
        // The phase function of the medium at the scattering point.
        float4 out;
        const float4 f = Volume_Sample(closure.m_params.m_volume.m_gx, -inVec, getRandom2(&rng), &out);
        if (!(f.w > 0.f))
        {
            *seed = randomSeed(&rng);
            return false;
        }
        next.m_from = x;
        next.m_to = x + out * cb.m_worldExtent;
        next.m_throughput = make_float4(f.x / f.w, f.y / f.w, f.z / f.w, f.w);
        next.m_out = out;
        type = BRDF_VOLUME;
#endif
    }
    else
    {
        type = materialStageSampledType(&closure, primary);
        closure.m_type = (int)type;
        // Any other bounce than a pass-through resets the distance to +0,
        // whose half is the zero word (no conversion needed).
        if (brdfIsTransparent(type))
            gmk2_storeHalf(&depths->m_prevTransparentDistance,
                           gmk2_loadHalf(&depths->m_prevTransparentDistance) + hitDistance);
        else
            depths->m_prevTransparentDistance = (ushort)0;

        MaterialStageSampleConsts k;
        k.m_epsilon = cb.m_rayEpsilon;
        k.m_worldExtent = cb.m_worldExtent;
        k.m_pdfThreshold = cb.m_pdfThreshold;
        k.m_diffuseRayDepth = cb.m_diffuseRayDepth;
        k.m_onlyReflection = (int)cb.m_onlyReflection;
        k.m_depth = depth;
        if (!materialStageSampleSurface(&closure, x, inVec, ng, &k, &rng, &next))
        {
            *seed = randomSeed(&rng);
            return false;
        }

        // The medium the path continues in.
        const uint material = hn.m_materialIdx;
        int32_t volume = -1;
        if ((int)material >= 0 && Scene_getMaterialDesc(material, SCENE_ARG_LIST).m_volumeNode != 0xFFFFFFFFu)
            volume = (int32_t)material;
        uint32_t medium = flags->m_volumeIdx;
        ushort bits = flags->m_flags;
        if (materialStageNextMedium(volume, cb.m_worldVolumeShader, next.m_out, ng, inVec, &medium))
            bits |= (ushort)SDFLAGS_WAS_VOLUME;
        bits &= (ushort)~SDFLAGS_SCATTERED_SEGMENT;
        flags->m_volumeIdx = medium;
        flags->m_flags = bits;
    }
    flags->m_rayType = (uchar)type;

    if (!brdfIsSingular(type) && materialStageRouletteActive(cb.m_rrDepth, depth))
    {
        const float q = materialStageSurvival(next.m_throughput, cb.m_rrMin);
        if (!(getRandom(&rng) < q))
        {
            *seed = randomSeed(&rng);
            return false;
        }
        next.m_throughput = make_float4(next.m_throughput.x / q, next.m_throughput.y / q, next.m_throughput.z / q,
                                        next.m_throughput.w * q);
    }

    const float4 t = *throughput;
    const float ipdf = next.m_throughput.w;
    const float4 nextThroughput =
        make_float4(next.m_throughput.x * t.x, next.m_throughput.y * t.y, next.m_throughput.z * t.z, t.w * ipdf);
    const uint shapeFlags = msk_shapeFlags(&hit, SCENE_ARG_LIST);
    float p = ipdf;
    if (!scatter && depth > 0 && (shapeFlags & SHAPEDATA_FLAG_VISIBLE_SHADOW) == 0u) p = 0.f;

    ushort bits = flags->m_flags;
    if (primary && (shapeFlags & SHAPEDATA_FLAG_REFLECTION_CATCHER) != 0u && brdfIsReflection(type))
        bits |= (ushort)SDFLAGS_REFLECTION_CATCHER;
    else
        bits &= (ushort)~SDFLAGS_REFLECTION_CATCHER;
    const bool transparent = brdfIsTransparent(type);
    if (!transparent)
    {
        flags->m_prevPdf = p;
        if (type != BRDF_REFRACT) bits &= (ushort)~SDFLAGS_PRIMARY;
    }
    bits &= (ushort)~SDFLAGS_SCATTER_EVENT;
    flags->m_flags = bits;
    flags->m_depth = (ushort)(flags->m_depth + 1u);
    if (!transparent) depths->m_nonTransparent = (ushort)(depths->m_nonTransparent + 1u);

#ifndef GMK2_NO_RAY_DIFFS
    // Differentials of the next ray: a pass-through keeps the current ones.
    if (transparent)
    {
        __global const half* d = (__global const half*)GMK2_AT(ushort, gRays, hRays, GD_RAYS_DIFFS, i);
        result->m_dx = vload_half4(0, d);
        result->m_dy = vload_half4(1, d);
    }
    else
    {
        const float s = materialStageDifferentialSpread(type);
        float4 tb, bb;
        getBasis(next.m_out, &tb, &bb);
        result->m_dx = normalize3(next.m_out + tb * s);
        result->m_dy = normalize3(next.m_out + bb * s);
    }
#endif

    result->m_ray.m_from = make_float4(next.m_from.x, next.m_from.y, next.m_from.z, 1.f);
    result->m_ray.m_to = make_float4(next.m_to.x, next.m_to.y, next.m_to.z, GpuData_rayTime(&ray));
    result->m_throughput = nextThroughput;
    result->m_seed = randomSeed(&rng);
    result->m_pixel = pixel;
    result->m_imagePixel = imagePixel;
    *prevNormal = make_float4(hn.m_ns.x, hn.m_ns.y, hn.m_ns.z, p);
    *seed = randomSeed(&rng);
    return true;
}

// The surviving paths are packed into the next generation in work-item
// order: each work-item marks whether its path goes on, the first one turns
// the marks into slots (a running count over at most GMK2_GROUP_CAPACITY
// work-items) and takes the group's range with one global add; no
// work-item needs an atomic of its own.
#define GMK2_GROUP_CAPACITY 256
__kernel void BrdfSampleKernel(SCENE_ARGS, TEXTURE_ARGS, __global const uint2* gRandSeeds, __global char* gRays,
                               __global const Hit* gHits, __global char* gShadingData, __global const int* gNRays,
                               __global const HitNormal* gHitNormals, __global char* gNextRays,
                               __global char* gNextShadingData, __global int* gNextNRays,
                               __global const ClosureParams* gClosures, __global char* gPathData,
                               __global int* gIndexMap MSK_DEBUG_AOV_ARGS, BrdfEvalConstants cb, SoaHeader hRays,
                               SoaHeader hShading, SoaHeader hPaths, SoaHeader hNextRays, SoaHeader hNextShading)
{
    __local ushort slots[GMK2_GROUP_CAPACITY];
    // The next rays wait for their slots here rather than in each
    // work-item's private memory: what a work-item keeps across the barrier
    // a CPU device stores and reloads per work-item, the whole record.
    __local Gmk2NextRay nextRays[GMK2_GROUP_CAPACITY];
    __local int groupBase;
    const uint lid = (uint)(get_local_id(1) * get_local_size(0) + get_local_id(0));
    const int gid = get_global_id(0);
    const bool goes = gid < gNRays[0] && gmk2_sampleNext(SCENE_ARG_LIST, gRandSeeds, gRays, gHits, gShadingData,
                                                         gHitNormals, gClosures, gPathData, cb, &hRays, &hShading,
                                                         &hPaths, (uint)gid, nextRays + lid);
    slots[lid] = goes ? (ushort)1 : (ushort)0;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (lid == 0u)
    {
        const uint n = (uint)(get_local_size(0) * get_local_size(1));
        uint count = 0u;
        for (uint k = 0u; k < n; ++k)
        {
            const uint mark = slots[k];
            slots[k] = (ushort)count;
            count += mark;
        }
        groupBase = count > 0u ? atomic_add(gNextNRays, (int)count) : 0;
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    if (!goes) return;
    const uint s = (uint)groupBase + slots[lid];
    const Gmk2NextRay next = nextRays[lid];
    __global Ray* ray = GMK2_AT(Ray, gNextRays, &hNextRays, GD_RAYS_RAY, s);
#ifndef GMK2_NO_RAY_DIFFS
    __global half* diffs = (__global half*)GMK2_AT(ushort, gNextRays, &hNextRays, GD_RAYS_DIFFS, s);
#endif
    __global float4* throughput = GMK2_AT(float4, gNextShadingData, &hNextShading, GD_SD_THROUGHPUT, s);
    __global uint2* seed = GMK2_AT(uint2, gNextShadingData, &hNextShading, GD_SD_RANDOM_SEED, s);
    __global uint* tilePixel = GMK2_AT(uint, gNextShadingData, &hNextShading, GD_SD_TILE_PIXEL, s);
    __global uint* imagePixel = GMK2_AT(uint, gNextShadingData, &hNextShading, GD_SD_IMAGE_PIXEL, s);
    *ray = next.m_ray;
#ifndef GMK2_NO_RAY_DIFFS
    vstore_half4(next.m_dx, 0, diffs);
    vstore_half4(next.m_dy, 1, diffs);
#endif
    *throughput = next.m_throughput;
    *seed = next.m_seed;
    *tilePixel = next.m_pixel;
    *imagePixel = next.m_imagePixel;
    gIndexMap[s] = gid;
}

// Counts the bounce of ray i, whose path has the depth record d, in the
// lobe its closure belongs to; a path past a lobe's limit is ended.
static inline void gmk2_countBounce(__global Hit* gHits, __global PathDepth* d,
                                    __global const ClosureParams* gClosures, uint i, int4 cMaxDepth)
{
    const Hit hit = gHits[i];
    if (msk_isMiss(&hit)) return;

    int4 counters = (int4)((int)d->m_diffuse, (int)d->m_glossy, (int)d->m_refraction, (int)d->m_glossyRefraction);
    if (incrementMaterialDepth(gClosures[i].m_type, cMaxDepth, &counters))
    {
        msk_terminateHit(gHits + i);
        return;
    }
    d->m_diffuse = (ushort)counters.x;
    d->m_glossy = (ushort)counters.y;
    d->m_refraction = (ushort)counters.z;
    d->m_glossyRefraction = (ushort)counters.w;
}

__kernel void IncrementDepthKernel(__global Hit* gHits, __global char* gShadingData, __global char* gPathData,
                                   __global const int* gNRays, __global const ClosureParams* gClosures,
                                   int4 cMaxDepth, SoaHeader hShading, SoaHeader hPaths)
{
    const int gid = get_global_id(0);
    if (gid >= gNRays[0]) return;
    const uint i = (uint)gid;
    const uint pixel = *GMK2_AT(uint, gShadingData, &hShading, GD_SD_TILE_PIXEL, i);
    if (pixel == GD_NO_PIXEL) return;
    gmk2_countBounce(gHits, GMK2_AT(PathDepth, gPathData, &hPaths, GD_PD_DEPTH, pixel), gClosures, i, cMaxDepth);
}

// The end of a bounce in one pass over the rays: a path past the bounce
// limit (or past its primary hit under a forced kill) leaves its hit as
// KillRaysKernel clears it (shrClearsHit), and the bounce of a path that
// keeps its hit is counted as IncrementDepthKernel counts it.
__kernel void KillRaysIncrementDepthKernel(__global Hit* gHits, __global char* gShadingData, __global char* gPathData,
                                           __global const int* gNRays, __global const ClosureParams* gClosures,
                                           int4 cMaxDepth, uint cForceKill, int cMaxRecursion, SoaHeader hShading,
                                           SoaHeader hPaths)
{
    const int gid = get_global_id(0);
    if (gid >= gNRays[0]) return;
    const uint i = (uint)gid;
    const uint pixel = *GMK2_AT(uint, gShadingData, &hShading, GD_SD_TILE_PIXEL, i);
    if (pixel == GD_NO_PIXEL) return;
    const PathFlags flags = *GMK2_AT(PathFlags, gPathData, &hPaths, GD_PD_FLAGS, pixel);
    const int scatter = (flags.m_flags & SDFLAGS_SCATTER_EVENT) != 0u;
    if (shrClearsHit((int)flags.m_depth, cMaxRecursion, cForceKill, flags.m_prevPdf, scatter))
    {
        msk_clearHit(gHits + i);
        return;
    }
    gmk2_countBounce(gHits, GMK2_AT(PathDepth, gPathData, &hPaths, GD_PD_DEPTH, pixel), gClosures, i, cMaxDepth);
}
