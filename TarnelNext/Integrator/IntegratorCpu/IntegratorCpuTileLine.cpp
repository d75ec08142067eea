// The path loop of the CPU integrator: every sample of one 16-pixel tile
// line, traced one path at a time over the host build of the shading kernel
// library (camera ray, casts, fog, approximate-transmission visibility rays,
// environment on a miss, shading, emission with multiple importance
// sampling, explicit light connections, BRDF sampling, Russian roulette and
// the light-path-expression prefixes).
#include "Integrator/IntegratorCpu/IntegratorCpuPathState.h"

#include "Common/LogWriter.h"
#include "Common/TransformNode.h"
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "RayCast/RayCastSimple.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

namespace TarnelNext
{
namespace
{
const void* tileLineHostView(const kvn::BufferBase* buffer)
{
    return buffer && buffer->isAllocated() ? buffer->getHandle() : nullptr;
}

// Render modes 0-12 are the debug modes that end a sample at its first hit.
bool debugRenderMode(const Options& o) { return u32(o.m_renderMode) < 13u; }

constexpr float kDiffuseSpreadDelta = 1.0471976f; // pi / 3

// The environment light seen along a ray after a sample of closure type
// prevType: a per-lobe override, else the light itself past a non-transparent
// event and the background override before one. transparency tells whether
// the transparency override was taken.
u32 tileLineEnvUid(const u32* env, u32 prevType, u32 rayDepth, bool* transparency)
{
    *transparency = false;
    if (prevType == NODE_CLOSURE_MICROFACET && env[IBL_OVERRIDE_REFLECTION] != env[IBL_ITSELF])
        return env[IBL_OVERRIDE_REFLECTION];
    if (prevType == NODE_CLOSURE_MICROFACET_REFRACTION && env[IBL_OVERRIDE_REFRACTION] != env[IBL_ITSELF])
        return env[IBL_OVERRIDE_REFRACTION];
    if (prevType == NODE_CLOSURE_TRANSPARENT && env[IBL_OVERRIDE_TRANSPARENCY] != env[IBL_ITSELF])
    {
        *transparency = true;
        return env[IBL_OVERRIDE_TRANSPARENCY];
    }
    return RayDepthGetNonTransparent(rayDepth) != 0 ? env[IBL_ITSELF] : env[IBL_OVERRIDE_BACKGROUND];
}
} // namespace

void IntegratorCpuShared::renderTileLine(const Camera* camera, const WorldBase* world, int2 resolution, int tileIndex,
                                         int line, int2 tileOrigin, const Options& options,
                                         const OptionOverride* override, int, const void* args)
{
    if (options.m_iterations <= 0) return;
    const auto* gpu = dynamic_cast<const WorldGpu*>(world);
    if (!gpu || !camera || !m_hostTiles.getSize()) return;

    LineContext c;
    c.m_camera = camera;
    c.m_cam = &camera->getData();
    c.m_world = gpu;
    c.m_options = &options;
    c.m_override = override;
    c.m_resolution = resolution;
    c.m_rays = hostRayScene(gpu);
    c.m_headers = static_cast<const XformNodeHeader*>(tileLineHostView(c.m_rays.m_xformHeaders));
    c.m_textureHeaders = c.m_rays.m_textureHeaders;
    c.m_textureData = c.m_rays.m_textureData;
    c.m_aux = static_cast<const char*>(tileLineHostView(c.m_rays.m_aux));
    c.m_programs = static_cast<const u8*>(tileLineHostView(&m_materialPrograms));
    c.m_materials = static_cast<const MaterialHeader*>(tileLineHostView(&m_materialHeaders));
    c.m_materialCount = c.m_materials ? uint64_t(m_materialHeaders.getByteSize()) / sizeof(MaterialHeader) : 0;
    // Closest hits on materials that read no more filled with the lighting
    // fields alone, where the line reads no AOV and runs no debug mode.
    if (options.m_aovs.empty() && !debugRenderMode(options)) c.m_rays.m_fill = lightingOnlyMaterials();
    c.m_plainDiffuse = m_plainDiffuse.data();
    c.m_plainDiffuseCount = std::min<uint64_t>(m_plainDiffuse.size(), c.m_materialCount);
    c.m_faces = static_cast<const u8*>(tileLineHostView(m_triangleCaster->getBuffer(RayCastBase::BUFFER_FACE)));
    c.m_vertices = static_cast<const u8*>(tileLineHostView(m_triangleCaster->getBuffer(RayCastBase::BUFFER_VTX)));
    if (!c.m_headers) return;

    c.m_lightCount = int(m_lightList.getSize());
    if (m_meshLightsLoaded && !m_meshLights.empty())
    {
        c.m_meshLightFaces = m_meshLightFaces.data();
        c.m_meshLights = m_meshLights.data();
        c.m_meshLightCount = int(m_meshLights.size());
        if (!m_meshLightEmissions.empty()) c.m_meshLightEmissions = m_meshLightEmissions.data();
    }
    const XformNodeHeader* sampler = c.m_headers + m_lightSamplerNode->getXformId();
    // Words 0 and 3 bound the tree's block; a node without one has no tree.
    if (c.m_aux && uint64_t(m_lightSamplerNode->getXformId()) < uint64_t(c.m_rays.m_xformHeaders->getByteSize()) /
                                                                        sizeof(XformNodeHeader) &&
        sampler->u.m_userData.m_data[3] > sampler->u.m_userData.m_data[0])
    {
        c.m_lightSampler = sampler;
        c.m_lightPickReadsXi = !LightBvhNode_isLeaf(LightSampler_nodes(c.m_aux, sampler));
    }
    c.m_dirLights = static_cast<const int*>(tileLineHostView(&m_dirLightList));
    c.m_dirLightCount = c.m_dirLights ? int(m_dirLightList.getSize()) : 0;
    if (const auto* env = static_cast<const int*>(tileLineHostView(&m_envLightList)))
        for (int k = 0; k < std::min<int>(int(m_envLightList.getSize()), IBL_OVERRIDE_COUNT); ++k)
            c.m_env[k] = u32(env[k]);
    c.m_extent = gpu->updateWorldExtent(camera, options.m_minWorldExtent);
    c.m_epsilon = options.m_rayCastEpsilon;
    c.m_firstConeSpread = firstRayConeSpread(camera, resolution);
    c.m_tanHalfFov = Camera_tanHalfFov(c.m_cam);
    c.m_counters = static_cast<unsigned*>(const_cast<void*>(tileLineHostView(&m_sampleCounters)));
    c.m_counterCount = uint64_t(m_sampleCounters.getSize());
    c.m_tiles = m_hostTiles.getPtr();
    c.m_geometryDebug = args && static_cast<const RenderTileArgs*>(args)->m_geometryDebug;
    c.m_lpe = m_lpeEnabled;
    c.m_lpeStore = m_lpePaths.empty() ? nullptr : m_lpePaths.data();
    c.m_lpeCap = int(std::min<uint64_t>(m_lpePaths.size(), uint64_t(INT32_MAX)));
    c.m_lpeCount = &m_lpePathCount;
    c.m_filters = m_lpeFilters.empty() ? nullptr : m_lpeFilters.data();
    c.m_filterCount = int(m_lpeFilters.size());

    // Without a shutter interval or with motion blur off every camera ray
    // is at time 0: its rotation, position and axes are the line's.
    c.m_stillCamera = c.m_cam->m_shutterInterval == 0.f || options.m_beautyMotionBlur == 0;
    if (c.m_stillCamera)
    {
        c.m_stillRotation = Camera_getQuaternion(c.m_cam, 0.f);
        c.m_stillPosition = Camera_getTranslation(c.m_cam, 0.f);
        c.m_stillAxes = Camera_axes(c.m_stillRotation);
    }

    // Every sample of a pixel starts from the pixel's generator (seeded by
    // the pixel's hash) and jumps to its index: the generators are made
    // once per line.
    std::optional<Tarnel::RandomNumberCmj> pixelRng[kLinesPerTile];
    for (int i = 0; i < kLinesPerTile; ++i)
    {
        uint2 teaState = make_uint2(u32(tileOrigin.x + i), u32(tileOrigin.y + line));
        const uint2 seed = drawTEA_uint2(&teaState);
        pixelRng[i].emplace(seed, 8u);
        pixelRng[i]->set(make_uint2(0u, seed.y & 0xFFFFu));
    }

    // The sample index of each pixel: a fixed one, or its counter, which
    // goes up by one per sample. Only this line counts its pixels' samples
    // during the batch, so the counters are read once here, counted on in
    // this thread's own copy and written back at the end: the shared buffer
    // is not written at every sample, where the lines of neighbouring tiles
    // would keep taking a cache line from each other.
    const bool fixed = override && override->m_override != -1;
    bool inFrame[kLinesPerTile];
    bool counted[kLinesPerTile];
    unsigned next[kLinesPerTile];
    uint64_t counterAt[kLinesPerTile];
    for (int i = 0; i < kLinesPerTile; ++i)
    {
        const int2 pixel{tileOrigin.x + i, tileOrigin.y + line};
        inFrame[i] = pixel.x >= 0 && pixel.y >= 0 && pixel.x < resolution.x && pixel.y < resolution.y;
        counterAt[i] = inFrame[i] ? uint64_t(pixel.y) * uint64_t(resolution.x) + uint64_t(pixel.x) : 0;
        counted[i] = inFrame[i] && !fixed && c.m_counters && counterAt[i] < c.m_counterCount;
        next[i] = fixed ? unsigned(override->m_override) : counted[i] ? c.m_counters[counterAt[i]] : 0u;
    }
    // Written back however the line ends, also by a sample that throws.
    struct WriteBack
    {
        const bool* m_counted;
        const unsigned* m_next;
        const uint64_t* m_at;
        unsigned* m_counters;
        ~WriteBack()
        {
            for (int i = 0; i < kLinesPerTile; ++i)
                if (m_counted[i]) m_counters[m_at[i]] = m_next[i];
        }
    } writeBack{counted, next, counterAt, c.m_counters};
    for (int s = 0; s < options.m_iterations; ++s)
        for (int i = 0; i < kLinesPerTile; ++i)
        {
            if (!inFrame[i]) continue;
            const int2 pixel{tileOrigin.x + i, tileOrigin.y + line};
            const unsigned index = counted[i] ? next[i]++ : next[i];
            traceSample(c, pixel, tileEntry(tileIndex, line, i), *pixelRng[i], index);
        }
}

void IntegratorCpuShared::traceSample(const LineContext& c, int2 px, int slot,
                                      const Tarnel::RandomNumberCmj& pixelRng, unsigned sampleIndex) const
{
    const Options& o = *c.m_options;
    const CameraDataType& cam = *c.m_cam;
    const XformNodeHeader* headers = c.m_headers;

    PathState s(pixelRng);
    s.m_rng.jump(sampleIndex);
    s.m_slot = slot;
    s.m_pixel = &c.m_tiles[slot];
    half4& pixel = *s.m_pixel;

    // Camera ray: the camera's formulas with its axes taken once per ray (or
    // per line for a still camera) and the field of view's tangent once per
    // line.
    Quaternion q = c.m_stillRotation;
    float4 position = c.m_stillPosition;
    CameraAxes axes = c.m_stillAxes;
    if (!c.m_stillCamera) s.m_time = DRAW_BEAUTY_TIME(&cam, s.m_rng.draw(), o.m_beautyMotionBlur);
    const float2 film = Camera_jitterPixel(make_float2(float(px.x), float(px.y)), s.m_rng.draw2d());
    if (!c.m_stillCamera)
    {
        q = Camera_getQuaternion(&cam, s.m_time);
        position = Camera_getTranslation(&cam, s.m_time);
        axes = Camera_axes(q);
    }
    float4 dir = Camera_getRayWithAxes(&cam, film, c.m_resolution, axes, c.m_tanHalfFov, &position);
    if (isZero3(dir)) return;
    float tMin = 0.f, tMax = 0.f;
    Camera_getClipMinMaxTWithView(&cam, &tMin, &tMax, axes.view, dir);
    float4 from = position + dir * tMin;
    float4 to = position + dir * tMax;
    if (cam.m_type == CAM_PERSP && cam.m_lensr > 0.f && cam.m_fov != 360.f)
    {
        const float xi = s.m_rng.draw();
        const float2 lens = s.m_rng.draw2d();
        Camera_jitterOnLens(&from, &dir, position, tMin, tMax, &cam, q, lens, xi);
        const float4 eye = from - dir * tMin;
        to = eye + dir * tMax;
    }
    from.w = to.w = 0.f;

    s.m_throughput = float4{cam.m_exposureScale, cam.m_exposureScale, cam.m_exposureScale, cam.m_exposureScale};
    // The prefixes are read only where records are kept.
    if (c.m_lpe)
        for (int k = 0; k < MAX_LPE_PER_SAMPLE; ++k) lpePath_clear(&s.m_lpe[0][k]);

    const float mipOffset = o.m_mipmapLodOffset;
    // Without AOVs the fills below have nothing to write.
    const bool aovs = !o.m_aovs.empty();
    const auto& customTextures = m_customTextureFuncs;
    const float4 zero4{0.f, 0.f, 0.f, 0.f};

    while (int64_t(s.m_bounce) <= int64_t(o.m_maxrecursion))
    {
        // 1. Cast.
        RayCastInputs in;
        in.m_from = from;
        in.m_to = to;
        in.m_time = s.m_time;
        in.m_rayFlags = s.m_rayFlags;
        in.m_rayDepth = s.m_rayDepth;
        float4 transmission;
        ShaderInputs hit = castRay(in, c.m_rays, transmission, o, s.m_rng, s.m_cone, TN_INVALID_IDX);
        s.m_throughput = cpuPathMul4(s.m_throughput, transmission);
        const bool isHit = hit.m_shapeIdx != TN_INVALID_IDX;

        // 2. Geometry debug view.
        if (c.m_geometryDebug)
        {
            if (isHit)
            {
                const float4 v = (hit.m_ns + float4{1.f, 1.f, 1.f, 1.f}) * 0.5f;
                cpuPathAdd(pixel, v, v.w);
            }
            return;
        }

        // 3. Background AOV and the ray cone.
        if (s.m_bounce == 0)
        {
            if (aovs)
                fillBackgroundAov(o.m_aovs, hit, c.m_world, c.m_textureHeaders, c.m_textureData, headers, c.m_env,
                                  c.m_resolution, px, slot);
            s.m_cone = firstRayCone(c.m_firstConeSpread, hit);
        }
        else
            updateRayCone(hit, s.m_cone, RayDepthGetDepthReflectionDiffuse(s.m_rayDepth) != 0 ? kDiffuseSpreadDelta : 0.f);

        const u32 naturalMaterial = isHit ? hit.m_materialIdx : TN_INVALID_IDX;
        const bool hasMaterial = naturalMaterial != TN_INVALID_IDX && naturalMaterial < c.m_materialCount;
        const MaterialHeader* naturalHeader = hasMaterial ? &c.m_materials[naturalMaterial] : nullptr;

        // 4. First-hit AOVs.
        if (aovs && RayDepthGetNonTransparent(s.m_rayDepth) == 0)
        {
            fillMissAovs(o.m_aovs, hit, c.m_camera, slot);
            if (isHit)
                fillNonAlphaAovs(o.m_aovs, hit, c.m_camera, headers, slot,
                                 naturalHeader ? u32(naturalHeader->m_userId) : 0xFFFFu, s.m_rayFlags, s.m_bounce);
        }

        // 5. Debug render modes end the sample at the first hit.
        if (debugRenderMode(o))
        {
            processRenderModeFirstHit(hit, o, pixel, headers, c.m_faces, c.m_vertices);
            return;
        }

        // 6./7. Fog at the camera ray, approximate transmission later.
        bool visibility = false;
        ShaderInputs visHit;
        float4 visT{1.f, 1.f, 1.f, 1.f};
        if (s.m_bounce == 0)
        {
            if (o.m_fogDistance != FLT_MAX)
            {
                const float d = isHit ? length3(hit.m_p - from) : FLT_MAX;
                const float t = computeFog(from, normalize3(to - from), d, o.m_fogDistance, o.m_fogHeight);
                s.m_throughput = s.m_throughput * t;
                cpuPathAdd(pixel, o.m_fogColor * (1.f - t), 0.f);
            }
        }
        else if (c.m_world->hasApproxTransmission() && isHit && s.m_fakeTransmission > 0.f &&
                 hasTransmission(&headers[hit.m_shapeIdx]))
        {
            RayCastInputs vin;
            vin.m_from = hit.m_p;
            vin.m_to = to;
            vin.m_time = s.m_time;
            vin.m_rayFlags = XF_VISIBLE_SHADOW | XF_VISIBLE_APPROX_TRANSMISSION;
            vin.m_rayDepth = s.m_rayDepth + 1;
            float4 vt;
            visHit = castRay(vin, c.m_rays, vt, o, s.m_rng, s.m_cone, TN_INVALID_IDX);
            visT = vt * s.m_fakeTransmission;
            visibility = true;
        }

        // 8. Miss: the environment (or the background image).
        if (!isHit || (visibility && visHit.m_shapeIdx == TN_INVALID_IDX))
        {
            const float4 rayDir = normalize3(to - from);
            auto miss = [&](bool visibilityCase) -> bool {
                bool transparency = false;
                const u32 uid = tileLineEnvUid(c.m_env, s.m_prevType, s.m_rayDepth, &transparency);
                const int bg = c.m_world->getBackgroundTextureIdx();
                if (RayDepthGetNonTransparent(s.m_rayDepth) == 0 && !transparency && bg != -1)
                {
                    float3 uv;
                    uv.x = (float(px.x) + 0.5f) / float(c.m_resolution.x);
                    uv.y = (float(px.y) + 0.5f) / float(c.m_resolution.y);
                    uv.z = 0.f;
                    const float4 b = texFetchLod(u32(bg), uv, 0.f, make_uint4(WRAP_NONE, WRAP_NONE, 0u, 0u),
                                                 c.m_textureHeaders, c.m_textureData);
                    cpuPathAdd(pixel, b, b.w);
                    return true;
                }
                if (uid == TN_INVALID_IDX || !c.m_textureHeaders) return false;
                float4 le = zero4;
                float pdfEnv = 0.f;
                const u32 tex = EnvLight_evaluate(0, uid, c.m_textureHeaders, c.m_textureData, c.m_aux, headers,
                                                  c.m_env, IBL_OVERRIDE_COUNT, rayDir, &le, &pdfEnv, int(s.m_bounce),
                                                  nullptr);
                if (tex == TN_INVALID_IDX) return false;
                const float misw = s.m_brdfPdf == 1.f ? 1.f : balanceH(s.m_brdfPdf, pdfEnv);
                float4 contribution = cpuPathMul4(s.m_throughput, le) * misw;
                if (visibilityCase) contribution = cpuPathMul4(contribution, visT);
                contribution = radianceClampImplicit(contribution, int(RayDepthGetNonTransparent(s.m_rayDepth)),
                                                     o.m_radianceClamp);
                cpuPathAdd(pixel, contribution, 0.f);
                if (c.m_lpe)
                    lpePath_accumulate1(s.lpePaths(), s.m_lpeLive, le * misw, u32(slot), c.m_lpeStore, c.m_lpeCount,
                                        c.m_lpeCap);
                return false;
            };
            if (!isHit)
            {
                miss(false);
                return;
            }
            if (miss(true)) return;
            visibility = false;
        }

        // 9. Shading records: the visibility hit first, then the natural one.
        ClosureParams closures[MAX_CLOSURES];
        int n = 0;
        float pick = 0.f;
        bool done = false;
        // The natural record's plain diffuse material, if it has one.
        const PlainDiffuse* naturalPlain = nullptr;
        const XformNodeHeader& shape = headers[hit.m_shapeIdx];
        for (int record = visibility ? 0 : 1; record < 2; ++record)
        {
            const bool natural = record == 1;
            ShaderInputs& rec = natural ? hit : visHit;
            const XformNodeHeader& h = headers[rec.m_shapeIdx];
            ClosureParams visClosures[MAX_CLOSURES];
            ClosureParams* cl = natural ? closures : visClosures;
            int nc = 0;
            float recPick = 0.f;
            const u32 mat = rec.m_materialIdx;
            // A record of a plain diffuse material: one diffuse closure, on a
            // shape that is no light.
            bool plain = false;
            if (h.m_type != NODE_LIGHT)
            {
                const bool shaded = mat != TN_INVALID_IDX && mat < c.m_materialCount && c.m_programs;
                // The plain diffuse program's closure is written here, as the
                // program would write it; that program reads no number.
                plain = shaded && mat < c.m_plainDiffuseCount && c.m_plainDiffuse[mat].m_plain;
                if (plain)
                {
                    cpuPathSkip(s.m_rng, 1);
                    const PlainDiffuse& entry = c.m_plainDiffuse[mat];
                    seSetPlainDiffuse(cl, entry.m_coeff, rec.m_ns, entry.m_type);
                    nc = 1;
                    if (natural) naturalPlain = &entry;
                }
                else
                {
                    const float xi = s.m_rng.draw();
                    if (shaded)
                        nc = executeShader(0, c.m_textureHeaders, c.m_textureData, c.m_aux, c.m_programs,
                                           c.m_materials, mat, mipOffset, xi, &rec, cl, customTextures, nullptr);
                }
                if (shaded)
                {
                    nc = std::clamp(nc, 0, int(MAX_CLOSURES));
                    // A plain closure's normal is its shading normal's.
                    if (!plain || !cpuPathDiffuseKeepsNormal(rec.m_ns, rec.m_inVec, rec.m_ng))
                        brdfFlipNormal(cl, nc, rec.m_inVec, rec.m_ng, s.m_rayDepth);
                    cpuPathPickPdfs(cl, nc);
                }
                // The closure pick reads its number only among several
                // closures of the natural record (the AOVs report it too).
                if (natural && (nc > 1 || aovs))
                    recPick = s.m_rng.draw();
                else
                    cpuPathSkip(s.m_rng, 1);
            }
            if (natural)
            {
                n = nc;
                pick = recPick;
                if (aovs)
                {
                    const bool thin = mat != TN_INVALID_IDX && mat < c.m_materialCount &&
                                      (c.m_materials[mat].m_flags & MAT_FLAG_IS_THIN_SURFACE) != 0;
                    fillAovs(o.m_aovs, rec, c.m_camera, headers, slot, s.m_rayFlags, s.m_rayDepth, pick, cl, nc,
                             c.m_resolution, thin);
                }
            }

            // Passthrough: the light of the closures that pass the path on
            // unchanged. The records take the closures' own weight, as every
            // other deposit does: the prefixes carry the throughput.
            // A plain record passes nothing on and emits nothing.
            if (plain) continue;
            bool other = false;
            float4 passed = zero4;
            passthroughContribution(float4{1.f, 1.f, 1.f, 1.f}, cl, nc, &other, &passed);
            if (!natural) passed = cpuPathMul4(passed, visT);
            if (!isZero3(passed))
            {
                const float4 contribution = radianceClampImplicit(
                    cpuPathMul4(passed, s.m_throughput), int(RayDepthGetNonTransparent(s.m_rayDepth)), o.m_radianceClamp);
                cpuPathAdd(pixel, contribution, 0.f);
                if (c.m_lpe)
                    lpePath_accumulate1(s.lpePaths(), s.m_lpeLive, passed, u32(slot), c.m_lpeStore, c.m_lpeCount,
                                        c.m_lpeCap);
            }
            if (natural && !other) done = true;

            // Emission, weighed against the light's sampling by the tree.
            const bool emissive = h.m_type == NODE_LIGHT ||
                                  (h.m_lighttype == LIGHT_MESH && containClosure(cl, nc, NODE_CLOSURE_EMISSIVE));
            if (emissive)
            {
                float4 toLight = zero4;
                float pdf = 0.f;
                const u32 face = h.m_lighttype == LIGHT_MESH ? rec.m_primIdx : 0u;
                const float4 le = Light_evaluate(c.m_textureHeaders, c.m_textureData, &h, rec.m_ng, from, rec.m_p,
                                                 s.m_time, face, &toLight, &pdf, c.m_faces, c.m_vertices, cl, nc);
                if (pdf >= PDF_EPSILON && le.x + le.y + le.z > 0.f)
                {
                    float misw = 1.f;
                    if (s.m_bounce > 0 && s.m_brdfPdf != 1.f)
                    {
                        float treePdf = 0.f;
                        if (c.m_lightSampler)
                        {
                            const bool back = h.m_lighttype == LIGHT_MESH && dot3F4(rec.m_ng, rec.m_inVec) > 0.f;
                            treePdf = LightSampler_getPdf(from, rec.m_ng, c.m_aux, c.m_lightSampler, rec.m_shapeIdx,
                                                       face, h.m_nFaces, back);
                        }
                        misw = balanceH(s.m_brdfPdf, pdf * treePdf);
                    }
                    float4 contribution = cpuPathMul4(s.m_throughput, le) * misw;
                    if (!natural) contribution = cpuPathMul4(contribution, visT);
                    contribution = radianceClampImplicit(contribution, int(RayDepthGetNonTransparent(s.m_rayDepth)),
                                                         o.m_radianceClamp);
                    cpuPathAdd(pixel, contribution, 0.f);
                    if (c.m_lpe)
                        lpePath_accumulate1(s.lpePaths(), s.m_lpeLive, le * misw, u32(slot), c.m_lpeStore,
                                            c.m_lpeCount, c.m_lpeCap);
                }
                if (natural && canEarlyTerminate(cl, nc)) done = true;
            }
        }

        // 10. End tests.
        if (done) return;
        if (int64_t(RayDepthGetDepthReflectionDiffuse(s.m_rayDepth)) == int64_t(o.m_maxrecursionReflectionDiffuse))
            return;
        if (int64_t(s.m_bounce) == int64_t(o.m_maxrecursion)) return;

        // 11. Fake transmission weight and the shadow-ray flags.
        {
            // The plain closure's is its material's (its normal and pdf do
            // not enter).
            const float r = naturalPlain ? naturalPlain->m_avgRoughness : brdfGetAvgRoughness(closures, n);
            float w = r * r;
            if (naturalHeader && (naturalHeader->m_flags & MAT_FLAG_HAS_IOR_REFRACTION))
            {
                w = 0.f;
                s.m_shadowFlags = XF_VISIBLE_SHADOW;
            }
            else
                s.m_shadowFlags = u32(XF_VISIBLE_SHADOW) | (w > 0.f ? u32(XF_VISIBLE_APPROX_TRANSMISSION) : 0u);
            s.m_fakeTransmission = w;
        }

        // 12. Hit flags.
        if (shape.m_flags & XF_ALLOW_CAUSTICS) s.m_prevRoughness = 0.f;
        const bool shadowCatcher = (shape.m_flags & XF_SHADOW_CATCHER) != 0;
        const bool reflectionCatcher =
            (shape.m_flags & XF_REFLECTION_CATCHER) != 0 && (s.m_rayFlags & XF_VISIBLE_PRIMARY) != 0;

        // The closures' normals, decoded once for the connections and the
        // BRDF sample.
        float4 normals[MAX_CLOSURES];
        for (int i = 0; i < n; ++i) normals[i] = getNG(&closures[i]);

        // 13. Explicit light connections; 14. shadow-catcher baking.
        int shadowed = 0, unshadowed = 0;
        if (!(n == 1 && closures[0].m_type == NODE_CLOSURE_TRANSPARENT))
            connectLights(c, s, hit, closures, normals, naturalPlain ? &naturalPlain->m_colour : nullptr, n,
                          shadowCatcher, shadowed, unshadowed);
        if (shadowCatcher && !(s.m_rayFlags & XF_SHADOW_CATCHER_PASSED) && shadowed + unshadowed > 0 && o.m_bakeShadow)
        {
            const float k = powf(float(unshadowed) / float(shadowed + unshadowed), 2.2f);
            s.m_throughput = s.m_throughput * k;
        }

        // 15. Russian roulette.
        if (int64_t(s.m_bounce) >= int64_t(o.m_rrDepth))
        {
            // A survival probability above 1 is certain survival: dividing
            // by more than 1 would darken the paths it keeps.
            const float q =
                std::min(1.f, std::max(s.m_throughput.x, std::max(s.m_throughput.y, s.m_throughput.z)));
            if (!(s.m_rng.draw() < q)) return;
            s.m_throughput = s.m_throughput * (1.f / q);
        }

        // 16. A shadow catcher passes the path on unchanged.
        if (shadowCatcher && !reflectionCatcher)
        {
            makeSurfaceTransparent(closures, hit.m_ns);
            n = 1;
            normals[0] = getNG(&closures[0]);
            naturalPlain = nullptr;
        }

        // 17. BRDF sample over the closure mixture.
        const float2 xi = s.m_rng.draw2d();
        float4 fcos[MAX_CLOSURES];
        float pdf = 0.f;
        u32 type = 0, index = 0;
        float4 outVec{0.f, 0.f, 0.f, 0.f};
        const float4 weight = cpuPathSampleBrdf(closures, normals, n, hit.m_inVec, hit.m_ng, xi, pick, fcos, pdf, type,
                                                index, outVec, naturalPlain ? &naturalPlain->m_colour : nullptr);
        if (pdf == 0.f) return;
        s.m_throughput.x *= weight.x;
        s.m_throughput.y *= weight.y;
        s.m_throughput.z *= weight.z;
        if (!std::isfinite(s.m_throughput.x) || !std::isfinite(s.m_throughput.y) || !std::isfinite(s.m_throughput.z))
            return;

        // 18. The sampled lobe's pdf and roughness, for MIS and caustics.
        if (type != NODE_CLOSURE_TRANSPARENT)
        {
            s.m_brdfPdf = pdf;
            const float r = naturalPlain ? naturalPlain->m_roughness : brdfGetRoughness(&closures[index]);
            s.m_throughput = s.m_throughput * brdfSuppressionWeight(s.m_prevRoughness, r, o.m_causticsReduction);
            s.m_prevRoughness = r;
        }

        // 19./20. Depth and flags of the next ray.
        s.m_prevType = type;
        const bool thin = naturalHeader && (naturalHeader->m_flags & MAT_FLAG_IS_THIN_SURFACE) != 0;
        s.m_rayDepth = RayDepthIncrement(type, s.m_rayDepth, thin);
        u32 flags = brdf_getRayFlag(type);
        if (shadowCatcher) flags |= XF_SHADOW_CATCHER_PASSED;
        if (reflectionCatcher) flags |= XF_REFLECTION_CATCHER;
        if (int64_t(RayDepthGetDepthTransmission(s.m_rayDepth)) >= int64_t(o.m_maxrecursionTransmission))
            flags |= XF_VISIBLE_APPROX_TRANSMISSION;
        s.m_rayFlags = flags;

        // 21. Light-path-expression prefixes.
        if (c.m_lpe)
        {
            if (c.m_lpeCap == 0)
                s.m_lpeLive = 0;
            else
            {
                const float k = pdf == 1.f ? 1.f : 1.f / pdf;
                s.m_lpeLive = cpuPathLpeUpdate(s.lpePaths(), s.m_lpe[1 - s.m_lpeCurrent], s.m_lpeLive, k, fcos, n,
                                               c.m_lpeCap, c.m_filters, c.m_filterCount);
                s.m_lpeCurrent = 1 - s.m_lpeCurrent;
            }
        }

        // 22. Next ray.
        const float side = dot3F4(outVec, hit.m_ng) > 0.f ? 1.f : -1.f;
        from = hit.m_p + hit.m_ng * (side * c.m_epsilon);
        from.w = 0.f;
        to = from + outVec * c.m_extent;
        to.w = 0.f;
        ++s.m_bounce;
    }
}
} // namespace TarnelNext
