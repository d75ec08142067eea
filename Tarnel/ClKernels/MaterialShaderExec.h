#ifndef TARNEL_CLKERNELS_MATERIALSHADEREXEC_H
#define TARNEL_CLKERNELS_MATERIALSHADEREXEC_H

// Shader execution of the wavefront tracer: the closure program of the
// material a ray hit (or of the medium it is in, or of the emitter a light
// sample reached) is run once per ray, and the closure it selects is kept
// for the later stages. One body for the in-core kernel and the
// out-of-core one, in three variants chosen at compile time:
//   (default)       surface hits and environment rays of the path generation
//   EMISSIVE_ONLY   the emission seen by light samples (shadow rays)
//   VOLUME_ONLY     the volume closure of the medium each path is in
// With USE_OOC a texture that missed the cache leaves everything of the ray
// unwritten, so that the next pass of the host loop shades it again.

#if defined(EMISSIVE_ONLY) && defined(VOLUME_ONLY)
#error "EMISSIVE_ONLY and VOLUME_ONLY exclude each other"
#endif

// The buffers one shading launch works on; unused ones are null.
typedef struct
{
    __global char* m_rays;              // the rays shaded (shadow rays for EMISSIVE_ONLY)
    __global const Hit* m_hits;
    __global char* m_shadingData;       // throughput multiplied by the closure program
    __global const HitNormal* m_hitNormals;
    __global const float2* m_ao;        // AO-node results (outside, inside) per ray
    __global const uint2* m_seeds;
    __global ClosureParams* m_closures; // out, one record per ray
    __global const float4* m_scratch;   // EMISSIVE_ONLY: two float4 per shadow ray
    __global char* m_shadowShadingData; // EMISSIVE_ONLY: out
    __global char* m_pathData;
    __global half* m_albedo;            // the diffuse-albedo AOV, or null
    __global const ConstantClosureEntry* m_constants; // per material, or null: every program runs
    float m_roughnessCap;
    uint4 m_randParam;
    // The headers of m_rays, m_shadingData and m_pathData: read from the
    // buffers by mse_launch, or handed to the kernel by value.
    SoaHeader m_hRays;
    SoaHeader m_hShading;
    SoaHeader m_hPaths;
} MseLaunch;

// Element e of array a of one of the launch's structure-of-arrays buffers.
#define MSE_AT(Type, b, buffer, header, a, e) ((__global Type*)soaElementAt((b)->buffer, &(b)->header, (a), (e)))

// A launch over the given buffers (null where the variant has none).
static inline MseLaunch mse_launch(__global char* rays, __global const Hit* hits, __global char* shadingData,
                                   __global const HitNormal* hitNormals, __global const float2* ao,
                                   __global const uint2* seeds, __global ClosureParams* closures,
                                   __global const float4* scratch, __global char* shadowShadingData,
                                   __global char* pathData, __global half* albedo,
                                   __global const ConstantClosureEntry* constants, float roughnessCap, uint4 randParam)
{
    MseLaunch b;
    b.m_rays = rays;
    b.m_hits = hits;
    b.m_shadingData = shadingData;
    b.m_hitNormals = hitNormals;
    b.m_ao = ao;
    b.m_seeds = seeds;
    b.m_closures = closures;
    b.m_scratch = scratch;
    b.m_shadowShadingData = shadowShadingData;
    b.m_pathData = pathData;
    b.m_albedo = albedo;
    b.m_constants = constants;
    b.m_roughnessCap = roughnessCap;
    b.m_randParam = randParam;
    b.m_hRays = *(__global const SoaHeader*)rays;
    b.m_hShading = *(__global const SoaHeader*)shadingData;
    b.m_hPaths = *(__global const SoaHeader*)pathData;
    return b;
}

// The texture-space differentials of a surface hit, with the differential
// rays' origin moved back along the ray by the distance the path went
// through pass-through surfaces just before.
static inline void mse_differentials(const SceneSurface* s, const Ray* ray, float back, float4 dirX, float4 dirY,
                                     float2* duvdx, float2* duvdy)
{
    *duvdx = s->m_duvdx;
    *duvdy = s->m_duvdy;
    if (!(back > 0.f)) return;
    const float4 d = msk_rayDirection(ray);
    const float4 o = ray->m_from - d * back;
    if (RayCast_dot3(dirX, dirX) > 0.f)
        *duvdx = Scene_uvOfOffset(RayCast_sub(Scene_onPlane(o, dirX, s->m_p, s->m_ng), s->m_p), s->m_dpdu, s->m_dpdv);
    if (RayCast_dot3(dirY, dirY) > 0.f)
        *duvdy = Scene_uvOfOffset(RayCast_sub(Scene_onPlane(o, dirY, s->m_p, s->m_ng), s->m_p), s->m_dpdu, s->m_dpdv);
}

static inline void mse_storeHalf2(ushort* h, float2 v)
{
    vstore_half(v.x, 0, (half*)h);
    vstore_half(v.y, 1, (half*)h);
}

#if defined(MATERIAL_STACK) && !defined(EMISSIVE_ONLY) && !defined(VOLUME_ONLY)
// True when a path's media stack differs, word by word, from the copy read
// at the start of shading. Most bounces leave it as it was (no refraction,
// or a camera hit on a path whose stack is empty already) and write nothing
// back: the path data is spared a 64-byte write per ray. (A constant closure
// takes its own way: on a camera hit it writes the emptied names without
// reading the stack.)
static inline bool mse_stackChanged(const MaterialStackData* a, const MaterialStackData* b)
{
    uint differs = 0u;
    for (int k = 0; k < MATERIAL_STACK_SIZE; ++k)
    {
        differs |= (uint)(a->m_materialIdxStack[k] ^ b->m_materialIdxStack[k]);
        differs |= as_uint(a->m_materialIorStack[k]) ^ as_uint(b->m_materialIorStack[k]);
    }
    return differs != 0u;
}
#endif

#if !defined(USE_OOC) && !defined(ENABLE_LSNA) && !defined(VOLUME_ONLY)
#define MSE_CONSTANT_CLOSURES 1
// The record the program of a material with a constant closure entry gives
// at a point of shading normal n and geometric normal ng hit by the ray,
// copied from the entry as the interpreter would make it (the device's side
// is always 1: a sided normal is n itself). False where the program must
// run: no entry, a degenerate shading normal (the interpreter's "no
// closure"), or past the camera vertex a clamp other than the entry's.
static inline bool mse_constantClosure(__global const ConstantClosureEntry* table, int material, float4 n,
                                       float4 ng, const Ray* ray, int depth, float clamp, ClosureParams* out)
{
    if (!table || material < 0) return false;
    __global const ConstantClosureEntry* e = table + material;
    const uint flags = e->m_flags;
    if ((flags & CONSTANT_CLOSURE_VALID) == 0u || dot3(n, n) < 0.1f) return false;
    if (depth != 0 && as_uint(clamp) != as_uint(e->m_roughnessClamp)) return false;
    *out = msk_loadClosure(&e->m_record[depth != 0 ? 1 : 0]);
    if ((flags & CONSTANT_CLOSURE_NORMAL_OF_HIT) != 0u) setN(out, n);
    // Only this test reads the ray's direction: the table's other records
    // are made without its square root and divisions.
    if ((flags & CONSTANT_CLOSURE_BLACK_FROM_BEHIND) != 0u && dot3(ng, msk_rayDirection(ray)) > 0.f)
        setCoeff(out, (float4)(0.f));
    return true;
}
#endif

// The first steps after a closure is chosen, the same for a record from the
// table and one from a program: the forced-diffuse override and the diffuse
// albedo.
static inline void mse_choose(const MseLaunch* b, uint target, ClosureParams* closure)
{
#if defined(FORCE_DIFFUSE) && !defined(USE_OOC)
    const uint type = (uint)closure->m_type;
    if (!brdfIsEmissive(type) && !brdfIsRefraction(type) && !brdfIsTransmission(type))
    {
        closure->m_type = BRDF_LAMBERT;
        closure->m_coeffx = closure->m_coeffy = closure->m_coeffz = 0.5f;
        closure->m_pdf = 1.f;
    }
#endif
    (void)b;
    (void)target;
#if !defined(EMISSIVE_ONLY) && defined(USE_OOC)
    // Counted once the ray is shaded for good, not in every pass.
    if (b->m_albedo) Pixel_addHalfW(b->m_albedo, target, 1.f);
#endif
#ifndef EMISSIVE_ONLY
    if (b->m_albedo && brdfIsDiffuseReflection((uint)closure->m_type) && closure->m_pdf > 0.f)
        Pixel_addHalfRgb(b->m_albedo, target,
                         (float4)(closure->m_coeffx, closure->m_coeffy, closure->m_coeffz, 0.f) / closure->m_pdf);
#endif
}

// What the chosen closure leaves: for a light sample the emission it sees,
// else the closure kept for the later stages with the path's record of it.
static inline void mse_finish(const MseLaunch* b, uint i, uint pixel, __global PathFlags* flags, float2 uv,
                              bool environment, ClosureParams* closure)
{
#if defined(EMISSIVE_ONLY)
    (void)pixel;
    (void)flags;
    (void)uv;
    __global float4* shadow = GpuData_throughputPtr(b->m_shadowShadingData, i);
    const float4 s = *shadow;
    if (environment)
    {
        closure->m_type = BRDF_EMISSIVE;
        closure->m_coeffx *= s.x;
        closure->m_coeffy *= s.x;
        closure->m_coeffz *= s.x;
    }
    *shadow = brdfIsEmissive((uint)closure->m_type) ? (float4)(fmax(closure->m_coeffx, 0.f), fmax(closure->m_coeffy, 0.f),
                                                               fmax(closure->m_coeffz, 0.f), s.w)
                                                    : (float4)(0.f, 0.f, 0.f, s.w);
#else
    (void)environment;
#ifndef VOLUME_ONLY
    *MSE_AT(float2, b, m_pathData, m_hPaths, GD_PD_UV, pixel) = uv;
#else
    (void)pixel;
    (void)uv;
#endif
    flags->m_sampledBrdfType = (uchar)closure->m_type;
    msk_storeClosure(b->m_closures + i, closure);
#ifdef VOLUME_ONLY
    const bool firstHit = closure->m_type == BRDF_VOLUME;
#else
    const bool firstHit = closure->m_type != BRDF_TRANSPARENT;
#endif
    if (flags->m_firstHitBrdfType == GD_NO_BRDF && firstHit) flags->m_firstHitBrdfType = (uchar)closure->m_type;
#endif
}

// Shades ray i of the launch. A material with a constant closure entry
// takes its record from the table: no shading inputs are made, no program
// runs, no random number is drawn and the throughput is not scaled (the
// program would scale it by 1). Kept inline in the kernel: called, its
// launch record and every resource would pass through memory per ray.
__attribute__((always_inline)) static inline void mse_shade(const MseLaunch* b, uint i, CLOSURE_EVAL_RESOURCES)
{
    const uint pixel = *MSE_AT(uint, b, m_shadingData, m_hShading, GD_SD_TILE_PIXEL, i);
    if (pixel == GD_NO_PIXEL) return;
#ifdef VOLUME_ONLY
    b->m_closures[i].m_type = BRDF_DEFAULT;
#endif
    const Ray ray = *MSE_AT(Ray, b, m_rays, m_hRays, GD_RAYS_RAY, i);
    if (!GpuData_isAlive(&ray))
    {
#if !defined(EMISSIVE_ONLY) && !defined(VOLUME_ONLY)
        b->m_closures[i].m_type = BRDF_DEFAULT;
#endif
        return;
    }
    __global PathFlags* flags = MSE_AT(PathFlags, b, m_pathData, m_hPaths, GD_PD_FLAGS, pixel);
    const uint target = *MSE_AT(uint, b, m_shadingData, m_hShading, GD_SD_IMAGE_PIXEL, i);
#if !defined(EMISSIVE_ONLY) && !defined(USE_OOC)
    if (b->m_albedo) Pixel_addHalfW(b->m_albedo, target, 1.f);
#endif
    (void)target;
    const int depth = (int)flags->m_depth;

    // What the point's material is, and the normals a constant closure
    // entry reads.
    int material;
    bool environment = false;
    float4 n, ng;
    float2 uv;
#if defined(EMISSIVE_ONLY)
    const float4 scratchN = b->m_scratch[2u * i];
    const float4 scratchUv = b->m_scratch[2u * i + 1u];
    material = (int)scratchN.w;
    environment = scratchUv.w != 0.f;
    n = (float4)(scratchN.x, scratchN.y, scratchN.z, 1.f);
    ng = (float4)(scratchN.x, scratchN.y, scratchN.z, 0.f);
    uv = (float2)(scratchUv.x, scratchUv.y);
#elif defined(VOLUME_ONLY)
    material = (int)flags->m_volumeIdx;
    uv = *MSE_AT(float2, b, m_pathData, m_hPaths, GD_PD_UV, pixel);
    n = ng = (float4)(1.f, 1.f, 1.f, 1.f);
#else
    if ((flags->m_flags & SDFLAGS_SCATTER_EVENT) != 0u) return;
    // The hit record is read only where the program runs: a surface record
    // from the table needs the hit's normals and material alone (the
    // environment flag counts for light samples only).
    __global const HitNormal* hn = b->m_hitNormals + i;
    material = (int)hn->m_materialIdx;
    n = (float4)(hn->m_ns.x, hn->m_ns.y, hn->m_ns.z, 1.f);
    ng = (float4)(hn->m_ng.x, hn->m_ng.y, hn->m_ng.z, 0.f);
    uv = (float2)(hn->m_uv.x, hn->m_uv.y);
#endif

#if defined(MATERIAL_STACK) && !defined(EMISSIVE_ONLY) && !defined(VOLUME_ONLY)
    __global MaterialStackData* stackPtr =
        MSE_AT(MaterialStackData, b, m_pathData, m_hPaths, GD_PD_MATERIAL_STACK, pixel);
    MaterialStackData stored, stack;
#endif
#ifdef MSE_CONSTANT_CLOSURES
    {
        // The table's record goes its own way to the end: it shares no
        // variable with the program's path, which keeps it in registers.
        ClosureParams record;
        if (mse_constantClosure(b->m_constants, material, n, ng, &ray, depth, depth == 0 ? 0.f : b->m_roughnessCap,
                                &record))
        {
#if defined(MATERIAL_STACK) && !defined(EMISSIVE_ONLY) && !defined(VOLUME_ONLY)
            // The closure moves the path through no medium: only a camera hit
            // empties the stack. Emptied, its entries name no material and
            // keep their iors (clearMaterialStack): the names are written
            // without a read of the stack first, which would stall the ray on
            // the line where the store does not.
            if (depth == 0)
                for (int k = 0; k < MATERIAL_STACK_SIZE; ++k) stackPtr->m_materialIdxStack[k] = MATERIAL_NULL_INDEX;
#endif
            mse_choose(b, target, &record);
            mse_finish(b, i, pixel, flags, uv, environment, &record);
            return;
        }
    }
#endif
#if !defined(EMISSIVE_ONLY) && !defined(VOLUME_ONLY)
    // Whatever returns early below leaves no closure of an earlier bounce
    // for the later stages.
    b->m_closures[i].m_type = BRDF_DEFAULT;
    const Hit hit = b->m_hits[i];
    environment = msk_isMiss(&hit);
#endif
    ClosureParams closure;
    GraphMaterialDescCmp desc;
    ShaderInputs in;
    RandomState rng;
    float4 throughputMul;
    {
        initShaderInputs(&in);
        in.m_inVec = msk_rayDirection(&ray);
        in.m_outVec = (float4)(0.f);
        in.m_dpdu = in.m_dpdv = in.m_origin = in.m_pLocal = (float4)(0.f);
        in.m_aoDist = in.m_aoInvDist = 1.f;
        for (int k = 0; k < 2; ++k) in.m_rayDiffX[k] = in.m_rayDiffY[k] = 0;
        in.m_n = n;
        in.m_ng = ng;
        in.m_uv.x = uv.x, in.m_uv.y = uv.y, in.m_uv.z = 0.f;
#if defined(EMISSIVE_ONLY)
        in.m_p = ray.m_to;
        in.m_uv1 = in.m_uv;
#elif defined(VOLUME_ONLY)
        in.m_p = ray.m_from;
        in.m_uv1 = in.m_uv;
#else
        const float4 x = ray.m_from + (ray.m_to - ray.m_from) * hit.m_fraction;
        in.m_p = (float4)(x.x, x.y, x.z, 1.f);
        in.m_uv.z = hn->m_uv.z;
        in.m_uv1.x = hn->m_uv1.x, in.m_uv1.y = hn->m_uv1.y, in.m_uv1.z = hn->m_uv1.z;
        for (int k = 0; k < 4; ++k) in.m_vtxValues[k] = hn->m_vtxValues[k];
        if (Scene_isSurfaceHit(&hit))
        {
#ifdef SHADE_WITHOUT_SURFACE_FRAME
            // No material reads the tangents, the origin, the position in the
            // shape's space or the differentials: they stay zero.
            in.m_shapeIdx = (uint)hit.m_subShapeIdx;
#else
            float4 dirX, dirY;
            GpuData_loadRayDiffs(b->m_rays, i, &dirX, &dirY);
            const SceneSurface s = Scene_surface(&ray, &hit, dirX, dirY, SCENE_ARG_LIST);
            in.m_pLocal = s.m_pLocal;
            in.m_shapeIdx = s.m_shapeIdx;
            in.m_dpdu = s.m_dpdu;
            in.m_dpdv = s.m_dpdv;
            in.m_origin = s.m_origin;
            const float back =
                vload_half(0, (__global const half*)&MSE_AT(PathDepth, b, m_pathData, m_hPaths, GD_PD_DEPTH, pixel)
                                  ->m_prevTransparentDistance);
            float2 duvdx, duvdy;
            mse_differentials(&s, &ray, back, dirX, dirY, &duvdx, &duvdy);
            mse_storeHalf2(in.m_rayDiffX, duvdx);
            mse_storeHalf2(in.m_rayDiffY, duvdy);
#endif
#ifndef USE_OOC
            if (b->m_ao)
            {
                const float2 ao = b->m_ao[i];
                in.m_aoDist = 1.f - ao.x;
                in.m_aoInvDist = 1.f - ao.y;
            }
#endif
        }
#endif
        in.m_envLookup = environment ? 1 : 0;
        if (material < 0) return;
        desc = Scene_getMaterialDesc((uint)material, SCENE_ARG_LIST);
#ifdef VOLUME_ONLY
        const int root = (int)desc.m_volumeNode;
#else
        const int root = (int)desc.m_surface;
#endif
        if (root < 0) return;

#if defined(MATERIAL_STACK) && !defined(EMISSIVE_ONLY) && !defined(VOLUME_ONLY)
        stored = *stackPtr;
        stack = stored;
        if (depth == 0) clearMaterialStack(&stack);
        updateInputInfoWithMaterialStack(&stack, material, desc.m_materialIor, &in);
#endif

        rng = Funcs_openRandom(b->m_shadingData, i, b->m_seeds, b->m_randParam);
        closure = ClosureEval(i, root, Scene_getMaterialPtr(SCENE_ARG_LIST), 0xFFFFFFFFu, &in, CLOSURE_EVAL_RESOURCE_ARGS,
                              &rng, depth == 0 ? 0.f : b->m_roughnessCap, false, &throughputMul, false, 0, depth);
#ifdef USE_OOC
        // A texture line is not in the cache yet: shade this ray again later.
        if (TEXTURE_OOC_PAGE_FAULTED(i)) return;
#endif
    }
    mse_choose(b, target, &closure);
    {
        __global float4* throughput = MSE_AT(float4, b, m_shadingData, m_hShading, GD_SD_THROUGHPUT, i);
        const float4 t = *throughput;
        *throughput = (float4)(t.x * throughputMul.x, t.y * throughputMul.y, t.z * throughputMul.z, t.w);
        if (closure.m_type == BRDF_VOLUME) setGridIdx(&closure, desc.m_heteroVolumeNode);
    }
#if defined(MATERIAL_STACK) && !defined(EMISSIVE_ONLY) && !defined(VOLUME_ONLY)
    updateMaterialData(&in, material, desc.m_materialIor, &closure, &stack);
    if (mse_stackChanged(&stored, &stack)) *stackPtr = stack;
#endif
    mse_finish(b, i, pixel, flags, uv, environment, &closure);
    Funcs_closeRandom(b->m_shadingData, i, &rng);
}

#endif
