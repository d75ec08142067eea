// Explicit light connections of the CPU path: at a shaded hit, shadow rays
// to a light picked through the light tree, to the environment (with its
// per-lobe overrides) and to a directional light. Each adds its contribution
// with the balance heuristic against the BRDF sampling (none for directional
// lights), deposits light-path-expression records and feeds the
// shadow-catcher AOV; at shadow catchers the connections are counted as
// shadowed or unshadowed instead.
#include "Integrator/IntegratorCpu/IntegratorCpuConnectionBrdf.h"
#include "Integrator/IntegratorCpu/IntegratorCpuPathState.h"
#include "Integrator/IntegratorCpu/LightSamplerPacked.h"

#include "Core/Options.h"
#include "Core/WorldGpu.h"
#include "Integrator/ConstantEmission.h"
#include "RayCast/RayCastSimple.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

namespace TarnelNext
{
namespace
{
float4 connectionOffsetOrigin(const ShaderInputs& hit, float4 toLight, float epsilon)
{
    const float side = dot3F4(toLight, hit.m_ng) > 0.f ? 1.f : -1.f;
    float4 from = hit.m_p + hit.m_ng * (side * epsilon);
    from.w = 0.f;
    return from;
}

// The closures' value times cosine towards w, with the closure type in w.
void connectionEvaluate(const ClosureParams* closures, int n, float4 inVec, float4 w, float4* fcos)
{
    for (int i = 0; i < n; ++i) fcos[i] = brdfWithType(brdfEval(&closures[i], inVec, w), closures[i].m_type);
}

// The contribution of a connection with light factor m, clamped after the
// first non-transparent event.
[[gnu::always_inline]] inline float4 connectionContribution(const float4* fcos, int n, float4 m, float4 throughput,
                                                            u32 rayDepth, float clampValue)
{
    float4 c{0.f, 0.f, 0.f, 0.f};
    for (int i = 0; i < n; ++i)
        if (fcos[i].w != 0.f) c = c + cpuPathMul4(cpuPathMul4(fcos[i], m), throughput);
    return radianceClampExplicit(c, int(RayDepthGetNonTransparent(rayDepth)), clampValue);
}

// Most mesh-light faces loaded for one batch (240 bytes each).
constexpr int64_t kMaxLoadedMeshLightFaces = 16384;

const void* connectionHostView(const kvn::BufferBase* buffer)
{
    return buffer && buffer->isAllocated() ? buffer->getHandle() : nullptr;
}

// The loaded faces of the picked mesh light, when the pick names one of
// its faces (front or back side); null otherwise.
const MeshLightFace* connectionLoadedFaces(const MeshLightFace* faces, const MeshLightFaces* lights, int count,
                                           const XformNodeHeader* light, uint2 picked)
{
    if (count <= 0 || light->m_lighttype != LIGHT_MESH) return nullptr;
    const MeshLightFaces* end = lights + count;
    const MeshLightFaces* it = std::lower_bound(
        lights, end, picked.x, [](const MeshLightFaces& l, u32 header) { return l.m_header < header; });
    if (it == end || it->m_header != picked.x || it->m_count != light->m_nFaces ||
        uint64_t(picked.y) >= 2 * uint64_t(it->m_count))
        return nullptr;
    return faces + it->m_first;
}

// Whether the factors of a connection's contribution other than the
// closure values (see connectionReadsTransmission) are finite.
[[gnu::always_inline]] inline bool connectionFactorsFinite(const float4& le, float k, const float4& throughput)
{
    const auto finite3 = [](float4 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    return std::isfinite(k) && finite3(le) && finite3(throughput);
}

// Whether a connection's contribution (the closure values fcos times the
// light factor transmission * le * k and the throughput, summed) depends on
// its transmission: not when every closure value the sum counts is zero and
// the other factors are finite, as the sum is then +0 for any transmission
// in [0, 1], and adding +0 leaves a pixel as it is. The light may then go
// unseen without casting a shadow ray. typedOnly: the sum counts only the
// values with a closure type (w), as connectionContribution does.
[[gnu::always_inline]] inline bool connectionReadsTransmission(const float4* fcos, int n, float4 le, float k,
                                                               float4 throughput, bool typedOnly)
{
    if (!connectionFactorsFinite(le, k, throughput)) return true;
    for (int i = 0; i < n; ++i)
        if ((!typedOnly || fcos[i].w != 0.f) && !isZero3(fcos[i])) return true;
    return false;
}

// The shadow-catcher test: a ray is unshadowed only when nothing dimmed it.
bool connectionUnshadowed(float4& transmission)
{
    if (transmission.x == 1.f && transmission.y == 1.f && transmission.z == 1.f) return true;
    transmission = float4{0.f, 0.f, 0.f, 0.f};
    return false;
}
} // namespace

void IntegratorCpuShared::LightTreeDeleter::operator()(LightSamplerPacked* tree) const { delete tree; }

void IntegratorCpuShared::loadLightTree(const XformNodeHeader* headers, uint64_t headerCount, const char* aux,
                                        uint64_t auxBytes)
{
    if (m_lightTree)
        m_lightTree->clear();
    else
    {
        m_lightTree.reset(new (std::nothrow) LightSamplerPacked);
        if (!m_lightTree) return;
    }
    // The line contexts take the tree on the same conditions.
    const uint64_t id = m_lightSamplerNode->getXformId();
    if (id >= headerCount) return;
    const XformNodeHeader* sampler = headers + id;
    if (sampler->u.m_userData.m_data[3] > sampler->u.m_userData.m_data[0]) m_lightTree->build(aux, auxBytes, sampler);
}

void IntegratorCpuShared::loadMeshLightFaces(const WorldBase* world, int64_t samples)
{
    m_meshLightsLoaded = false;
    m_meshLightFaces.clear();
    m_meshLights.clear();
    m_meshLightEmissions.clear();
    if (m_lightTree) m_lightTree->clear();
    const auto* gpu = dynamic_cast<const WorldGpu*>(world);
    if (!gpu || !m_triangleCaster) return;
    const kvn::BufferBase* headerBuffer = gpu->getBuffer(WorldGpu::BUFFER_HEADER);
    const auto* headers = static_cast<const XformNodeHeader*>(connectionHostView(headerBuffer));
    const auto* faces = static_cast<const u8*>(connectionHostView(m_triangleCaster->getBuffer(RayCastBase::BUFFER_FACE)));
    const auto* vertices = static_cast<const u8*>(connectionHostView(m_triangleCaster->getBuffer(RayCastBase::BUFFER_VTX)));
    const auto* lights = static_cast<const int*>(connectionHostView(&m_lightList));
    if (!headers) return;
    const uint64_t headerCount = uint64_t(headerBuffer->getByteSize()) / sizeof(XformNodeHeader);
    const kvn::BufferBase* auxBuffer = gpu->getBuffer(WorldGpu::BUFFER_AUX);
    const auto* aux = static_cast<const char*>(connectionHostView(auxBuffer));
    if (aux) loadLightTree(headers, headerCount, aux, uint64_t(auxBuffer->getByteSize()));
    m_meshLightsLoaded = (m_lightTree && !m_lightTree->empty());
    if (!faces || !vertices || !lights) return;
    const auto* programs = static_cast<const u8*>(connectionHostView(&m_materialPrograms));
    const auto* materials = static_cast<const MaterialHeader*>(connectionHostView(&m_materialHeaders));
    const uint64_t programBytes = programs ? uint64_t(m_materialPrograms.getByteSize()) : 0;
    const uint64_t materialCount = materials ? uint64_t(m_materialHeaders.getByteSize()) / sizeof(MaterialHeader) : 0;
    // Material index to its place in m_meshLightEmissions (TN_INVALID_IDX:
    // run per connection).
    std::unordered_map<u32, u32> emissionOf;
    // Each connection saves about the cost of loading one face.
    const int64_t budget = std::min(kMaxLoadedMeshLightFaces, samples / 2);
    try
    {
        int64_t used = 0;
        for (int64_t k = 0; k < int64_t(m_lightList.getSize()); ++k)
        {
            const int uid = lights[k];
            if (uid < 0 || uint64_t(uid) >= headerCount) continue;
            const XformNodeHeader* h = headers + uid;
            if (h->m_lighttype != LIGHT_MESH || isSecondTransformSet(h->m_translation1) ||
                isSecondTransformSet(h->m_quaternion1) || isSecondTransformSet(h->m_scale1))
                continue;
            const uint32_t n = h->m_nFaces;
            if (n == 0 || int64_t(n) > budget - used) continue;
            if (std::any_of(m_meshLights.begin(), m_meshLights.end(),
                            [&](const MeshLightFaces& l) { return l.m_header == uint32_t(uid); }))
                continue;
            m_meshLights.push_back(MeshLightFaces{uint32_t(uid), uint32_t(used), n});
            m_meshLightFaces.resize(size_t(used + n));
            for (uint32_t f = 0; f < n; ++f)
            {
                MeshLightFace& face = m_meshLightFaces[size_t(used + f)];
                MeshLight_loadFace(h, f, 0.f, faces, vertices, &face);
                if (!aux) continue;
                const u32 materialIdx = Scene_getMaterialIdx(f, h, faces, reinterpret_cast<const u8*>(aux));
                auto [it, added] = emissionOf.try_emplace(materialIdx, TN_INVALID_IDX);
                if (added)
                {
                    float4 e[2];
                    if (materialConstantEmission(programs, programBytes, materials, materialCount, aux, materialIdx,
                                                   e, m_customTextureFuncs))
                    {
                        it->second = u32(m_meshLightEmissions.size() / 2);
                        m_meshLightEmissions.push_back(e[0]);
                        m_meshLightEmissions.push_back(e[1]);
                    }
                }
                face.m_emission = it->second;
            }
            used += n;
        }
    }
    catch (const std::bad_alloc&)
    {
        m_meshLightFaces.clear();
        m_meshLights.clear();
        m_meshLightEmissions.clear();
        m_meshLightsLoaded = (m_lightTree && !m_lightTree->empty());
        return;
    }
    std::sort(m_meshLights.begin(), m_meshLights.end(),
              [](const MeshLightFaces& a, const MeshLightFaces& b) { return a.m_header < b.m_header; });
    // The tree's nodes that name a loaded face of constant emission lead
    // the connections straight to it.
    if (m_lightTree && !m_meshLightEmissions.empty())
        for (uint64_t k = 0; k < m_lightTree->nodeCount(); ++k)
        {
            const uint2 pick = m_lightTree->nodePick(u32(k));
            if (pick.x >= headerCount) continue;
            const XformNodeHeader* light = headers + pick.x;
            const MeshLightFace* loaded = connectionLoadedFaces(m_meshLightFaces.data(), m_meshLights.data(),
                                                                int(m_meshLights.size()), light, pick);
            if (!loaded) continue;
            const MeshLightFace* face = loaded + (pick.y >= light->m_nFaces ? pick.y - light->m_nFaces : pick.y);
            if (face->m_emission != TN_INVALID_IDX) m_lightTree->setNodeFace(u32(k), face);
        }
    m_meshLightsLoaded = !m_meshLights.empty() || (m_lightTree && !m_lightTree->empty());
}

void IntegratorCpuShared::connectLights(const LineContext& c, PathState& s, const ShaderInputs& hit,
                                        const ClosureParams* closures, const float4* normals,
                                        const float4* plainColour, int n, bool shadowCatcher, int& shadowed,
                                        int& unshadowed) const
{
    if (c.m_lightCount > 0)
        connectObjectLights(c, s, hit, closures, normals, plainColour, n, shadowCatcher, shadowed, unshadowed);
    if (c.m_env[IBL_ITSELF] != TN_INVALID_IDX)
        connectEnvironment(c, s, hit, closures, normals, n, shadowCatcher, shadowed, unshadowed);
    if (c.m_dirLightCount > 0) connectDirectionalLights(c, s, hit, closures, n, shadowCatcher, shadowed, unshadowed);
}

// In line in each connection: the record of the cast is built in place.
[[gnu::always_inline]] inline float4 IntegratorCpuShared::connectionTransmission(const LineContext& c, PathState& s,
                                                                                 const ShaderInputs& hit,
                                                                                 const float4& toward, float4 to,
                                                                                 unsigned acceptedShape) const
{
    RayCastInputs in;
    in.m_from = connectionOffsetOrigin(hit, toward, c.m_epsilon);
    to.w = 0.f;
    in.m_to = to;
    in.m_time = s.m_time;
    in.m_rayFlags = s.m_shadowFlags;
    in.m_rayDepth = s.m_rayDepth + 1;
    float4 transmission = castShadowRay(in, c.m_rays, *c.m_options, s.m_rng, s.m_cone, acceptedShape);
    // A surface the shadow ray could not pass lets through what its
    // approximate transmission says.
    if (transmission.w == 0.f) transmission = transmission * s.m_fakeTransmission;
    return transmission;
}

float4 IntegratorCpuShared::connectionSampleLight(const LineContext& c, const PathState& s, const ShaderInputs& hit,
                                                  const XformNodeHeader* light, uint2 picked,
                                                  const MeshLightFace* loaded, const CpuPathDraws& draws,
                                                  float4& toLight, float& lightPdf) const
{
    // Sphere and disk lights read the first pair; a mesh light the second
    // pair, and the last number where its face's material runs.
    float4 xi{0.f, 0.f, 0.f, 0.f};
    float xiShader = 0.f;
    if (light->m_lighttype == LIGHT_SPHERE || light->m_lighttype == LIGHT_DISK)
    {
        const float2 xi1 = draws.draw2d<1>();
        xi.x = xi1.x;
        xi.y = xi1.y;
    }
    else if (light->m_lighttype == LIGHT_MESH)
    {
        const float2 xi2 = draws.draw2d<2>();
        xi.z = xi2.x;
        xi.w = xi2.y;
        const u32 f = picked.y >= light->m_nFaces ? picked.y - light->m_nFaces : picked.y;
        if (!loaded || !c.m_meshLightEmissions || loaded[f].m_emission == TN_INVALID_IDX) xiShader = draws.draw<3>();
    }
    return Light_sample(0, light, c.m_faces, c.m_vertices, hit.m_ng, hit.m_p, s.m_cone, -c.m_epsilon,
                        c.m_options->m_mipmapLodOffset, s.m_time, picked.y, xi, xiShader, &toLight, &lightPdf,
                        c.m_textureHeaders, c.m_textureData, c.m_aux, c.m_programs, c.m_materials, m_customTextureFuncs,
                        nullptr, loaded, c.m_meshLightEmissions);
}

void IntegratorCpuShared::connectObjectLights(const LineContext& c, PathState& s, const ShaderInputs& hit,
                                              const ClosureParams* closures, const float4* normals,
                                              const float4* plainColour, int n, bool shadowCatcher, int& shadowed,
                                              int& unshadowed) const
{
    const Options& o = *c.m_options;
    // The connection takes the next four dimensions of the path (the pick,
    // two pairs for the point, one for the emitter's shader); the path moves
    // past them whatever is read of them, and each is drawn only where the
    // pick or the light reads it.
    const CpuPathDraws draws(s.m_rng, 4);
    // Without a tree there is no light to pick.
    if (!c.m_lightSampler) return;

    float pickPdf = 0.f;
    const float xiPick = c.m_lightPickReadsXi ? draws.draw<0>() : 0.f;
    // The picked light's loaded face when its material emits the same all
    // over it (as connectionLoadedFaces finds it).
    const MeshLightFace* face = nullptr;
    const MeshLightFace* loaded = nullptr;
    uint2 picked;
    const bool packed = m_meshLightsLoaded && m_lightTree && m_lightTree->holds(c.m_aux, c.m_lightSampler);
    if (packed)
    {
        u32 node = 0;
        picked = m_lightTree->sample(hit.m_p, &pickPdf, xiPick, &node);
        face = m_lightTree->nodeFace(node);
    }
    else
        picked = LightSampler_sample(hit.m_p, hit.m_ng, &pickPdf, c.m_aux, c.m_lightSampler, xiPick);
    const XformNodeHeader* light = c.m_headers + picked.x;
    const bool back = picked.y >= light->m_nFaces;
    if (!face)
    {
        loaded = connectionLoadedFaces(c.m_meshLightFaces, c.m_meshLights, c.m_meshLightCount, light, picked);
        const MeshLightFace* f = loaded ? loaded + (back ? picked.y - light->m_nFaces : picked.y) : nullptr;
        if (f && c.m_meshLightEmissions && f->m_emission != TN_INVALID_IDX) face = f;
    }
    float4 toLight{0.f, 0.f, 0.f, 0.f};
    float lightPdf = 0.f;
    float4 le, w;
    if (face)
    {
        // Light_sample's point on a loaded face of constant emission, with
        // the direction towards it normalised once for the side test, the
        // density and the connection.
        const float2 xi2 = draws.draw2d<2>();
        float4 lx, lng;
        float area = 0.f;
        MeshLight_sampleFacePoint(face, float4{0.f, 0.f, xi2.x, xi2.y}, &lx, &lng, &area, -c.m_epsilon);
        const float4 v = lx - hit.m_p;
        const float4 dir = normalize3(v);
        const float side = dot3F4(lng, dir);
        if (back ? !(side > 0.f) : !(side < 0.f))
        {
            lightPdf = 1.f;
            le = float4{0.f, 0.f, 0.f, 0.f};
            w = normalize3(toLight);
        }
        else
        {
            toLight = v;
            lightPdf = dot3F4(v, v) / (max(area, PDF_EPSILON) * lightAbsCosFloored(dot3F4(lng, -dir)));
            le = c.m_meshLightEmissions[2u * face->m_emission + (back ? 1u : 0u)];
            w = dir;
        }
    }
    else
    {
        le = connectionSampleLight(c, s, hit, light, picked, loaded, draws, toLight, lightPdf);
        w = normalize3(toLight);
    }
    const float lpdf = pickPdf * lightPdf;
    float misw = 0.f;
    float4 fcos[MAX_CLOSURES];
    bool lit = false;
    if (lpdf != 0.f)
    {
        // The closures' values towards the light and their mixture density.
        const float bpdf = connectionBrdf(closures, normals, n, hit.m_inVec, w, hit.m_ng, light->m_flags,
                                          s.m_prevRoughness, o.m_causticsReduction, fcos, lit, plainColour);
        misw = balanceH(lpdf, bpdf);
    }

    float4 transmission{1.f, 1.f, 1.f, 1.f};
    // A point that coincides with x leaves nothing in between to cast through,
    // and a connection whose transmission nothing reads casts nothing (the
    // shadow-catcher AOV reads it at shadow catchers only).
    if (!isZero3(toLight) &&
        (shadowCatcher || c.m_lpe ||
         (lpdf != 0.f && (lit || !connectionFactorsFinite(le, misw / lpdf, s.m_throughput)))))
    {
        transmission = connectionTransmission(c, s, hit, toLight, hit.m_p + toLight, picked.x);
    }

    if (lpdf != 0.f)
    {
        if (shadowCatcher)
            ++(connectionUnshadowed(transmission) ? unshadowed : shadowed);
        else
        {
            const float4 m = cpuPathMul4(transmission, le) * (misw / lpdf);
            cpuPathAdd(*s.m_pixel, connectionContribution(fcos, n, m, s.m_throughput, s.m_rayDepth, o.m_radianceClamp),
                       0.f);
            if (c.m_lpe)
                lpePath_accumulate(s.lpePaths(), s.m_lpeLive, m, fcos, n, u32(s.m_slot), c.m_lpeStore, c.m_lpeCount,
                                   c.m_lpeCap);
        }
    }
    if (!o.m_aovs.empty() && RayDepthGetNonTransparent(s.m_rayDepth) == 0 &&
        !(s.m_rayFlags & XF_SHADOW_CATCHER_PASSED))
        fillShadowCatcherAov(o.m_aovs, hit, w, s.m_slot, transmission, le, lpdf, shadowCatcher);
}

void IntegratorCpuShared::connectEnvironment(const LineContext& c, PathState& s, const ShaderInputs& hit,
                                             const ClosureParams* closures, const float4* normals, int n,
                                             bool shadowCatcher, int& shadowed, int& unshadowed) const
{
    const Options& o = *c.m_options;
    const float2 xi1 = s.m_rng.draw2d();
    const float2 xi2 = s.m_rng.draw2d();
    const u32* env = c.m_env;
    const XformNodeHeader* light = c.m_headers + env[IBL_ITSELF];
    if (light->u.m_lightData.m_textureIdx == TN_INVALID_IDX || !c.m_textureHeaders || !c.m_aux) return;

    float4 dir{0.f, 0.f, 0.f, 0.f}, le1{0.f, 0.f, 0.f, 0.f};
    float pdfEnv = 0.f;
    EnvLight_sampleSAT(0, c.m_textureHeaders, c.m_textureData, c.m_aux, c.m_headers, env, IBL_OVERRIDE_COUNT, xi1, xi2,
                       &dir, &le1, &pdfEnv, nullptr);

    float misw = 0.f;
    float4 fcos[MAX_CLOSURES];
    if (pdfEnv != 0.f)
    {
        float bpdf = 0.f;
        brdfEvalEachPdfAll(closures, n, hit.m_inVec, dir, fcos, &bpdf, normals);
        misw = balanceH(pdfEnv, bpdf);
        brdf_clampFcos(n, hit.m_inVec, dir, hit.m_ng, fcos);
        brdfSuppression(fcos, closures, n, s.m_prevRoughness, o.m_causticsReduction);
    }
    // As for the object lights; an override lights with radiance of its own,
    // so its presence keeps the shadow ray.
    const bool overridden = env[IBL_OVERRIDE_REFLECTION] != env[IBL_ITSELF] ||
                            env[IBL_OVERRIDE_REFRACTION] != env[IBL_ITSELF] ||
                            env[IBL_OVERRIDE_TRANSPARENCY] != env[IBL_ITSELF];
    float4 transmission{1.f, 1.f, 1.f, 1.f};
    if (shadowCatcher || c.m_lpe ||
        (pdfEnv != 0.f &&
         (overridden || connectionReadsTransmission(fcos, n, le1, misw / pdfEnv, s.m_throughput, false))))
        transmission = connectionTransmission(c, s, hit, dir, hit.m_p + dir * c.m_extent, TN_INVALID_IDX);

    if (pdfEnv != 0.f)
    {
        // The environment itself, then its reflection, refraction and
        // transparency overrides, each only where one of its closures is.
        static constexpr u32 kOverrideType[IBL_OVERRIDE_COUNT] = {0u, 0u, NODE_CLOSURE_MICROFACET,
                                                                  NODE_CLOSURE_MICROFACET_REFRACTION,
                                                                  NODE_CLOSURE_TRANSPARENT};
        for (int t = 1; t <= 4; ++t)
        {
            float4 le = le1;
            if (t >= 2)
            {
                if (env[t] == env[IBL_ITSELF] || n <= 0 || !containClosure(closures, n, int(kOverrideType[t])))
                    continue;
                le = float4{0.f, 0.f, 0.f, 0.f};
                if (EnvLight_evaluate(0, env[t], c.m_textureHeaders, c.m_textureData, c.m_aux, c.m_headers, env,
                                      IBL_OVERRIDE_COUNT, dir, &le, nullptr, 0, nullptr) == TN_INVALID_IDX)
                    continue;
            }
            if (shadowCatcher)
            {
                ++(connectionUnshadowed(transmission) ? unshadowed : shadowed);
                continue;
            }
            const float4 m = cpuPathMul4(transmission, le) * (misw / pdfEnv);
            float4 sum{0.f, 0.f, 0.f, 0.f};
            float4 selected[MAX_CLOSURES];
            lpeSumAndAdd_overrideIBL(env, t, &sum, fcos, n, m, selected);
            const float4 contribution =
                radianceClampExplicit(cpuPathMul4(sum, s.m_throughput), int(RayDepthGetNonTransparent(s.m_rayDepth)),
                                      o.m_radianceClamp);
            cpuPathAdd(*s.m_pixel, contribution, 0.f);
            // Each source's records carry only the closures it lights.
            if (c.m_lpe)
                lpePath_accumulate(s.lpePaths(), s.m_lpeLive, m, selected, n, u32(s.m_slot), c.m_lpeStore,
                                   c.m_lpeCount, c.m_lpeCap);
        }
    }
    if (!o.m_aovs.empty() && RayDepthGetNonTransparent(s.m_rayDepth) == 0 &&
        !(s.m_rayFlags & XF_SHADOW_CATCHER_PASSED))
        fillShadowCatcherAov(o.m_aovs, hit, dir, s.m_slot, transmission, le1, pdfEnv, shadowCatcher);
}

void IntegratorCpuShared::connectDirectionalLights(const LineContext& c, PathState& s, const ShaderInputs& hit,
                                                   const ClosureParams* closures, int n, bool shadowCatcher,
                                                   int& shadowed, int& unshadowed) const
{
    const Options& o = *c.m_options;
    const int k = c.m_dirLightCount;
    // The pick and the point on the light's disk, drawn only where read: a
    // single light needs no pick, a light without an angle no point.
    const CpuPathDraws draws(s.m_rng, 2);
    const int i = k == 1 ? 0 : std::clamp(int(float(k) * draws.draw<0>()), 0, k - 1);
    const float pdf = 1.f / float(k);
    const XformNodeHeader* light = c.m_headers + c.m_dirLights[i];
    const float2 xi = light->u.m_lightData.m_angle != 0.f ? draws.draw2d<1>() : float2{0.f, 0.f};
    float4 toLight{0.f, 0.f, 0.f, 0.f};
    const float4 le = DirectionalLight_sample(light, hit.m_ng, hit.m_p, xi, &toLight, c.m_extent);

    const float4 w = normalize3(toLight);
    float4 fcos[MAX_CLOSURES];
    connectionEvaluate(closures, n, hit.m_inVec, w, fcos);
    suppressSpikyFCos(fcos, closures, n);
    brdf_clampFcos(n, hit.m_inVec, w, hit.m_ng, fcos);
    blockLightContribution(fcos, n, light->m_flags);
    brdfSuppression(fcos, closures, n, s.m_prevRoughness, o.m_causticsReduction);

    // As for the object lights.
    float4 transmission{1.f, 1.f, 1.f, 1.f};
    if (shadowCatcher || connectionReadsTransmission(fcos, n, le, 1.f / pdf, s.m_throughput, true))
        transmission = connectionTransmission(c, s, hit, toLight, hit.m_p + toLight, TN_INVALID_IDX);

    if (shadowCatcher)
        ++(connectionUnshadowed(transmission) ? unshadowed : shadowed);
    else
    {
        const float4 m = cpuPathMul4(transmission, le) * (1.f / pdf);
        cpuPathAdd(*s.m_pixel, connectionContribution(fcos, n, m, s.m_throughput, s.m_rayDepth, o.m_radianceClamp),
                   0.f);
    }
    if (!o.m_aovs.empty() && RayDepthGetNonTransparent(s.m_rayDepth) == 0 &&
        !(s.m_rayFlags & XF_SHADOW_CATCHER_PASSED))
        fillShadowCatcherAov(o.m_aovs, hit, w, s.m_slot, transmission, le, pdf, shadowCatcher);
}
} // namespace TarnelNext
