#ifndef TARNEL_CLKERNELS_SHADOWRAYSAMPLING_CL
#define TARNEL_CLKERNELS_SHADOWRAYSAMPLING_CL

// Shadow rays of the explicit light connection: per path vertex one segment
// toward a sample of the light the light sampler picked, carrying the light
// sample (radiance, w = its pdf), and for lights with shaders the shading
// point where the shadow ray reaches the light (the emitter points the
// emissive shader pass reads).
//
// SRS_NO_RAY_DIFFS: the shadow rays are taken through no surface (nothing
// transmits), so no stage reads their differentials and none are written.
// SRS_OPAQUE_CAST: the shadow rays are taken by the one-launch opaque cast,
// after which only their throughput is read: their seed and pixels are not
// written.
// SRS_EMISSION_TABLE: every light sample's emission comes from the constant
// closure table (gConstantClosures): the samples take it here, and no
// emissive shader pass follows.

// The visibility bit a mesh light must carry to be seen by a closure class.
static inline uint srsVisibilityBit(uint type)
{
    if (brdfIsDiffuse(type)) return SHAPEDATA_FLAG_VISIBLE_DIFFUSE;
    if (brdfIsSpecReflection(type)) return SHAPEDATA_FLAG_VISIBLE_REFLECTION;
    if (brdfIsSpecRefraction(type)) return SHAPEDATA_FLAG_VISIBLE_REFRACTION;
    if (brdfIsTransparent(type)) return SHAPEDATA_FLAG_VISIBLE_TRANSPARENT;
    if (brdfIsGlossyReflection(type)) return SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFLECTION;
    if (brdfIsGlossyRefraction(type)) return SHAPEDATA_FLAG_VISIBLE_GLOSSY_REFRACTION;
    return SHAPEDATA_FLAG_VISIBLE_ALL;
}

static inline bool srsNonZero(float4 c) { return c.x != 0.f || c.y != 0.f || c.z != 0.f; }

// The numbers a sample of light lightIdx reads, drawn as the CPU world draws
// them: a pair first (its first number in y, the second in x), then a third.
// ahead holds the path's next numbers from the first one the light reads on
// (randomPeek4); the state moves past the ones taken.
static inline float4 srsLightNumbers(RandomState* rs, float4 ahead, int lightIdx, LIGHT_ARGS)
{
    const uint draws = uber_light_sampleDraws(lightIdx, LIGHT_ARG_LIST);
    float4 rnd = (float4)(0.f);
    if (draws >= 2u)
    {
        rnd.x = ahead.y;
        rnd.y = ahead.x;
    }
    if (draws >= 3u) rnd.z = ahead.z;
    randomAdvance(rs, draws >= 3u ? 3u : (draws >= 2u ? 2u : 0u));
    return rnd;
}

// The shading point of the emitter a live shadow ray from `from` to `to`
// (unit direction dir) toward light `light` reaches, for the emissive shader
// pass: two float4, (normal, material index) and (uv, 0, image-light flag);
// a material index of -1 leaves the light sample as it is.
static inline void srsEmitterPoint(float4 from, float4 to, float4 dir, int light, LIGHT_ARGS, float4* a, float4* b)
{
    int image = -1;
    const int type = Light_getType(light, LIGHT_ARG_LIST);
    if (type == LIGHT_IBL)
        image = light;
    else if (type == LIGHT_MESH)
    {
        __global const char* m = Light_getRecord(light, LIGHT_ARG_LIST);
        const int portal = MeshLight_getPortalIdx(m);
        if (portal >= 0)
            image = Light_getType(portal, LIGHT_ARG_LIST) == LIGHT_IBL ? portal : -1;
        else
        {
            float4 point, normal;
            float2 uv;
            int material = -1;
            if (MeshLight_getMaterialInformation(m, from, to, &point, &normal, &uv, &material))
            {
                *a = (float4)(normal.x, normal.y, normal.z, (float)material);
                *b = (float4)(uv.x, uv.y, 0.f, 0.f);
            }
        }
    }
    if (image >= 0)
    {
        __global const char* ibl = Light_getRecord(image, LIGHT_ARG_LIST);
        const float2 uv = Ibl_getUV(ibl, dir);
        *a = (float4)(-dir.x, -dir.y, -dir.z, (float)(int)Ibl_getShaderIdx(ibl));
        *b = (float4)(uv.x, uv.y, 0.f, 1.f);
    }
}

#ifdef SRS_EMISSION_TABLE
// What the emissive shader pass makes of the light sample (shadow
// throughput *t) of a live shadow ray from `from` to `to` toward light
// `light` at path depth `depth`, where the material of the emitter point has
// a constant closure entry: the entry's emission in place of the sample's
// colour (black where the ray meets the face's back and the entry says so),
// and true; false, *t untouched, where the sample stays as it is (the ray
// does not reach a face with a material). The same arithmetic as the pass on
// the same point. secondFirst: the triangle of a quad face the ray likelier
// crosses (MeshLight_meetsFace).
static inline bool srsTableEmission(float4 from, float4 to, int light, int depth, float roughnessCap,
                                    bool secondFirst, float4* t, __global const ConstantClosureEntry* table,
                                    LIGHT_ARGS)
{
    if (Light_getType(light, LIGHT_ARG_LIST) != LIGHT_MESH) return false;
    __global const char* m = Light_getRecord(light, LIGHT_ARG_LIST);
    if (MeshLight_getPortalIdx(m) >= 0) return false;
    // Where MeshLight_getMaterialInformation finds the point: only whether
    // the ray reaches the face counts here.
    const int material = MeshLight_getMaterialIndex(m);
    if (material < 0 || !MeshLight_meetsFace(m, from, to, secondFirst)) return false;
    const float4 normal = MeshLight_getNormal(m);
    const float4 n = (float4)(normal.x, normal.y, normal.z, 1.f);
    const float4 ng = (float4)(normal.x, normal.y, normal.z, 0.f);
    __global const ConstantClosureEntry* e = table + material;
    const uint flags = e->m_flags;
    if ((flags & CONSTANT_CLOSURE_VALID) == 0u || dot3(n, n) < 0.1f) return false;
    if (depth != 0 && as_uint(roughnessCap) != as_uint(e->m_roughnessClamp)) return false;
    __global const ClosureParams* c = &e->m_record[depth != 0 ? 1 : 0];
    const float pdf = t->w;
    if ((flags & CONSTANT_CLOSURE_BLACK_FROM_BEHIND) != 0u)
    {
        // The side of the face the ray meets, normalised only where the
        // segment as it is leaves it in doubt.
        const float4 d = to - from;
        int side = lt_clearSign(ng, d);
        if (side == 0)
        {
            const float len = sqrt(dot3(d, d));
            const float4 in = len > 0.f ? (float4)(d.x / len, d.y / len, d.z / len, 0.f) : (float4)(0.f);
            side = dot3(ng, in) > 0.f ? 1 : -1;
        }
        if (side > 0)
        {
            *t = (float4)(0.f, 0.f, 0.f, pdf);
            return true;
        }
    }
    if (!brdfIsEmissive((uint)c->m_type))
        *t = (float4)(0.f, 0.f, 0.f, pdf);
    else
        *t = (float4)(fmax(c->m_coeffx, 0.f), fmax(c->m_coeffy, 0.f), fmax(c->m_coeffz, 0.f), pdf);
    return true;
}
#endif

static inline void srsWriteEmitterPoint(__global float4* points, uint i, float4 a, float4 b)
{
    if (!points) return;
    points[2 * i] = a;
    points[2 * i + 1] = b;
}

// The buffers' headers come by value (SoaHeader): the element addresses of
// the records a path reads and writes need no read of a header.
#define SRS_AT(Type, buffer, header, array, e) ((__global Type*)soaElementAt((buffer), &(header), (array), (e)))

// The light of each live path vertex with a hit is picked here, with the
// path's next number, as the light sampler's own kernel picks it (gPickList,
// gPickCdf and cb_pick as lsPickFor reads them) and written to
// gLightSelection; with LS_PICK_NONE the selection there is read as it
// stands.
__kernel void ShadowRaySampleKernel(SCENE_ARGS, TEXTURE_ARGS, __global char* gRays, __global const Hit* gHits,
                                    __global char* gShadingData, __global const int* gRayCount,
                                    __global const HitNormal* gHitNormals, LIGHT_ARGS,
                                    __global const uint2* gRandSeeds, __global float2* gLightSelection,
                                    __global char* gPathData, __global char* gNextShadingData,
                                    __global char* gNextRays, __global int* gNextRayCount, __global half* gDebug0,
                                    __global half* gDebug1, __global half* gDebug2, __global half* gDebug3,
                                    __global float4* gEmitterPoints, __global const int* gPickList,
                                    __global const float* gPickCdf,
                                    __global const ConstantClosureEntry* gConstantClosures, BrdfEvalConstants cb,
                                    int4 cb_envLights, int4 cb_pick, SoaHeader hRays, SoaHeader hShading,
                                    SoaHeader hPaths, SoaHeader hNextShading, SoaHeader hNextRays)
{
#ifndef SRS_EMISSION_TABLE
    (void)gConstantClosures;
#endif
    const uint i = get_global_id(0);
    const int count = gRayCount[0];
    if (i == 0) gNextRayCount[0] = count;
    if (i >= (uint)count) return;
    (void)gDebug1;
    (void)gDebug2;
    (void)gDebug3;

    const Ray ray = *SRS_AT(const Ray, gRays, hRays, GD_RAYS_RAY, i);
    const Hit hit = gHits[i];
    __global uint2* seedSlot = SRS_AT(uint2, gShadingData, hShading, SR_SD_SEED, i);
    const uint tile = *SRS_AT(const uint, gShadingData, hShading, SR_SD_TILE, i);
    __global const PathFlags* pathFlags =
        tile != SR_NO_PIXEL ? SRS_AT(const PathFlags, gPathData, hPaths, GD_PD_FLAGS, tile) : 0;
    // The sampler picks for the rays whose start is live (w of 1) and that
    // hit something; the pick draws the path's next number.
    const bool picked = cb_pick.x != LS_PICK_NONE && ray.m_from.w == 1.f && !srNoHit(hit);
    float2 selection = picked ? (float2)(0.f) : gLightSelection[i];
    // The path's next numbers, read at once (the pick's, then the light's)
    // where the kernel draws any: for a pick, or for the sample of a light
    // picked before. One place opens the state and reads them, so that
    // both stay in registers.
    const bool draws = picked || (srAlive(ray) && !srNoHit(hit) && selection.y != 0.f && (int)selection.x >= 0);
    RandomState rs = randomOpen(draws ? *seedSlot : (uint2)(0u), gRandSeeds, cb.m_randParam);
    float4 ahead = draws ? randomPeek4(&rs) : (float4)(0.f);
    if (picked)
    {
        const float u = ahead.x;
        randomAdvance(&rs, 1u);
        ahead = ahead.yzww;
        const bool catcher = pathFlags && (pathFlags->m_flags & LS_SHADOW_CATCHER) != 0u;
        selection = lsPickFor(gPickList, gPickCdf, cb_pick, u, catcher);
        gLightSelection[i] = selection;
    }
    int light = (int)selection.x;
    // With gEmitterPoints, every shadow ray below the count gets its
    // emitter's shading point there (none for a dead one).
    if (!srAlive(ray) || srNoHit(hit) || selection.y == 0.f || light < 0)
    {
        if (picked) *seedSlot = randomSeed(&rs);
        srsWriteEmitterPoint(gEmitterPoints, i, (float4)(0.f, 0.f, 0.f, -1.f), (float4)(0.f));
        __global Ray* dead = SRS_AT(Ray, gNextRays, hNextRays, GD_RAYS_RAY, i);
        dead->m_from = (float4)(0.f);
        dead->m_to = (float4)(0.f);
        return;
    }

    const float4 p = srHitPoint(ray, hit);
    // The path ray's segment, normalised only where it is read as a
    // direction: the side of the surface it comes from needs that only
    // where the segment as it is leaves the side in doubt (lt_clearSign).
    const float4 segmentIn = ray.m_to - ray.m_from;

    const float eps = cb.m_rayEpsilon;
    float4 from = p;
    float4 to = p;
    float4 throughput = (float4)(0.f, 0.f, 0.f, 0.f);
    bool alive = false;
    LightSample ls;
    // A mesh-light sample whose radiance (its face crossing) is still to be
    // found: looked for only where the emission table does not give the
    // colour in its place (uber_light_sampleDeferred).
    int crossing = -1;
    float4 rnd = (float4)(0.f);
    if (pathFlags && (pathFlags->m_flags & SDFLAGS_SCATTER_EVENT) != 0u)
    {
        // A scattering point inside a medium: no surface to face.
        rnd = srsLightNumbers(&rs, ahead, light, LIGHT_ARG_LIST);
        if (uber_light_sample(light, -srNormalize3(segmentIn), p, rnd, eps, &ls, LIGHT_ARG_LIST, TEXTURE_ARG_LIST))
        {
            to = p + ls.m_toLight * (1.f - eps);
            throughput = (float4)(ls.m_radiance.x, ls.m_radiance.y, ls.m_radiance.z, ls.m_pdf);
            alive = ls.m_pdf != 0.f && srsNonZero(ls.m_radiance);
        }
    }
    else if (pathFlags)
    {
        const uint type = pathFlags->m_sampledBrdfType;
        const HitNormal hn = gHitNormals[i];
        const float4 ng = srNormalize3(hn.m_ng);
        const bool transmission = brdfIsTransmission(type);
        const int side = lt_clearSign(ng, segmentIn);
        float s = (side != 0 ? side < 0 : dot(ng.xyz, srNormalize3(segmentIn).xyz) < 0.f) ? 1.f : -1.f;
        if (transmission) s = -s;
        int lightType = Light_getType(light, LIGHT_ARG_LIST);
        if (lightType == LIGHT_IBL)
        {
            if (brdfIsReflection(type) && cb_envLights.y >= 0) light = cb_envLights.y;
            if (brdfIsRefraction(type) && cb_envLights.z >= 0) light = cb_envLights.z;
            lightType = Light_getType(light, LIGHT_ARG_LIST);
            // The override stands in for the environment light from here on:
            // the emitter pass shades the override's image and the sample
            // counts in its light group, with the selection probability of
            // the environment light that was drawn.
            gLightSelection[i].x = (float)light;
        }
        // A mesh light hidden from this closure class is not sampled, and
        // draws nothing (the CPU world passes it over before its draws).
        const bool shown = lightType != LIGHT_MESH ||
                           (MeshLight_getShapeFlags(Light_getRecord(light, LIGHT_ARG_LIST)) & srsVisibilityBit(type)) != 0u;
        const bool visible = shown && !brdfIsSingular(type) && !brdfIsEmissive(type);
        if (shown) rnd = srsLightNumbers(&rs, ahead, light, LIGHT_ARG_LIST);
        const float4 n = srNormalize3(hn.m_ns) * s;
        if (visible &&
            uber_light_sampleDeferred(light, n, p, rnd, eps, &ls, &crossing, LIGHT_ARG_LIST, TEXTURE_ARG_LIST))
        {
            float4 radiance = ls.m_radiance;
            if (ls.m_pdf != 0.f)
            {
                float portalPdf = 0.f;
                int portalType = -1;
                const float4 portal = LightEvaluatePortal(light, p, n, ls.m_toLight, &portalPdf, &portalType,
                                                          LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
                if (portalPdf != 0.f) radiance = portal;
            }
            // A transmitting closure lets light through from the far side only.
            const bool incoming =
                transmission && dot(ls.m_toLight.xyz, ng.xyz) * dot(-srNormalize3(segmentIn).xyz, ng.xyz) > 0.f;
            if (!incoming)
            {
                from = p + ng * (s * eps);
                to = p + ls.m_toLight * (1.f - eps);
                throughput = (float4)(radiance.x, radiance.y, radiance.z, ls.m_pdf);
                alive = ls.m_pdf != 0.f;
            }
            else
                crossing = -1;
        }
    }

#ifdef SRS_EMISSION_TABLE
    if (alive && srsTableEmission(from, to, light, (int)pathFlags->m_depth, cb.m_roughnessCap,
                                  MeshLight_sampleInSecond(rnd), &throughput, gConstantClosures, LIGHT_ARG_LIST))
        crossing = -1;
#endif
    // A deferred crossing is only ever left by a mesh light without a
    // portal, whose sample radiance the throughput carries as it stands.
    if (crossing >= 0)
    {
        MeshLight_finishSample(light, p, crossing, &ls, LIGHT_ARG_LIST);
        throughput = (float4)(ls.m_radiance.x, ls.m_radiance.y, ls.m_radiance.z, throughput.w);
    }

    // The records written from here on, addressed before the first store
    // (after a store to a buffer every access would read the buffers'
    // headers again).
    const uint target = *SRS_AT(const uint, gShadingData, hShading, SR_SD_TARGET, i);
    __global float4* nextThroughput = SRS_AT(float4, gNextShadingData, hNextShading, SR_SD_THROUGHPUT, i);
#ifndef SRS_OPAQUE_CAST
    __global uint2* nextSeed = SRS_AT(uint2, gNextShadingData, hNextShading, SR_SD_SEED, i);
    __global uint* nextTile = SRS_AT(uint, gNextShadingData, hNextShading, SR_SD_TILE, i);
    __global uint* nextTarget = SRS_AT(uint, gNextShadingData, hNextShading, SR_SD_TARGET, i);
#endif
    __global Ray* out = SRS_AT(Ray, gNextRays, hNextRays, GD_RAYS_RAY, i);
#ifndef SRS_NO_RAY_DIFFS
    __global half* outDiffs = SRS_AT(half, gNextRays, hNextRays, GD_RAYS_DIFFS, i);
#endif
    const uint2 seed = randomSeed(&rs);
    *seedSlot = seed;
    *nextThroughput = throughput;
#ifndef SRS_OPAQUE_CAST
    *nextSeed = seed;
    *nextTile = tile;
    *nextTarget = target;
#else
    (void)target;
#endif
    if (!alive)
    {
        srsWriteEmitterPoint(gEmitterPoints, i, (float4)(0.f, 0.f, 0.f, -1.f), (float4)(0.f));
        out->m_from = (float4)(0.f);
        out->m_to = (float4)(0.f);
        return;
    }
    // The segment's unit direction is worked out only where a stage reads it.
    const float4 segment = to - from;
#ifndef SRS_NO_RAY_DIFFS
    srStoreDiffs(outDiffs, srNormalize3(segment), 0.01f);
#endif
    from.w = 1.f;
    to.w = ray.m_to.w;
    out->m_from = from;
    out->m_to = to;
    if (gEmitterPoints)
    {
        float4 a = (float4)(0.f, 0.f, 0.f, -1.f);
        float4 b = (float4)(0.f, 0.f, 0.f, 0.f);
        srsEmitterPoint(from, to, srNormalize3(segment), light, LIGHT_ARG_LIST, &a, &b);
        srsWriteEmitterPoint(gEmitterPoints, i, a, b);
    }
#if defined(AOV_DEBUG0) && defined(AOVDBG_TYPE0) && defined(AOVDBG_DEPTH) && AOVDBG_TYPE0 == 2
    const float4 dir = srNormalize3(segment);
    if (gDebug0 && srPathDepthCount(gPathData, tile) == AOVDBG_DEPTH)
        Pixel_addHalf4(gDebug0, target,
                   (float4)(dir.x * 0.5f + 0.5f, dir.y * 0.5f + 0.5f, dir.z * 0.5f + 0.5f, 0.f));
#else
    (void)gDebug0;
#endif
}

#endif
