// The AOV channels of the CPU integrator, its first-hit debug render modes
// and the light-path-expression record store with its matching.
#include "Integrator/IntegratorCpu/IntegratorCpuPathState.h"

#include "Common/LogWriter.h"
#include "Core/AovInfo.h"
#include "Core/Camera.h"
#include "Core/Options.h"
#include "Core/WorldGpu.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace TarnelNext
{
namespace
{
bool aovIsFirstHitId(u32 id)
{
    return id == AOV_MATERIAL_ID || id == AOV_OBJECT_ID;
}

void aovSet(half4* p, float x, float y, float z, float w)
{
    if (p) *p = make_half4(x, y, z, w);
}

void aovAdd(half4* p, float x, float y, float z, float w)
{
    if (p) cpuPathAdd(*p, float4{x, y, z, 0.f}, w);
}

// log2 of the hit's distance along the camera's view axis.
float aovDepth(const Camera* camera, float4 p)
{
    const float4 position = camera->getTranslation(0);
    const float4 view = qtRotate(camera->getQuaternion(0), make_float4(0.f, 0.f, -1.f, 0.f));
    return std::log2(dot3F4(p - position, view));
}

// A reflection catcher counts only for camera rays; a shadow catcher that is
// not a counting reflection catcher is skipped by the first-hit channels.
bool aovSkipsCatcher(u32 shapeFlags, u32 rayFlags)
{
    const bool reflection = (shapeFlags & XF_REFLECTION_CATCHER) && (rayFlags & XF_VISIBLE_PRIMARY);
    return !reflection && (shapeFlags & XF_SHADOW_CATCHER);
}
} // namespace

half4* IntegratorCpuShared::aovPixel(const Node* aov, int slot) const
{
    BufferSet* set = getAovBufferSet(aov);
    if (!set || !set->m_front.isAllocated() || slot < 0 || slot >= set->m_front.getSize()) return nullptr;
    return static_cast<half4*>(set->m_front.getHandle()) + slot;
}

void IntegratorCpuShared::fillMissAovs(const AovMap& aovs, const ShaderInputs& hit, const Camera* camera,
                                       int slot) const
{
    if (hit.m_shapeIdx != TN_INVALID_IDX) return;
    for (const auto& [node, info] : aovs)
    {
        const u32 id = info->getId();
        if (aovIsFirstHitId(id) || id == AOV_BACKGROUND) continue;
        float v = 0.f;
        if (id == AOV_DEPTH)
        {
            float4 far{0.f, 0.f, 0.f, 0.f};
            camera->getF4("far", far);
            v = std::log2(far.x);
        }
        aovAdd(aovPixel(node, slot), v, 0.f, 0.f, 1.f);
    }
}

void IntegratorCpuShared::fillNonAlphaAovs(const AovMap& aovs, const ShaderInputs& hit, const Camera* camera,
                                           const XformNodeHeader* headers, int slot, u32 userId, u32 rayFlags,
                                           u32 bounce) const
{
    // Nothing to fill: skip the depth, which costs a logarithm per path.
    if (aovs.empty()) return;
    if (hit.m_primIdx == TN_INVALID_IDX)
    {
        for (const auto& [node, info] : aovs)
            if (aovIsFirstHitId(info->getId()))
            {
                aovSet(aovPixel(node, slot), 0.f, 0.f, 0.f, 1.f);
                break;
            }
        return;
    }
    const XformNodeHeader& shape = headers[hit.m_shapeIdx];
    if (aovSkipsCatcher(shape.m_flags, rayFlags)) return;
    if (bounce != 0 && !(rayFlags & XF_SHADOW_CATCHER_PASSED)) return;
    const float d = aovDepth(camera, hit.m_p);
    for (const auto& [node, info] : aovs)
    {
        const u32 id = info->getId();
        if (!aovIsFirstHitId(id)) continue;
        half4* p = aovPixel(node, slot);
        if (!p) continue;
        // The nearest hit wins; 0 marks an empty slot.
        const float stored = float(p->y);
        if (!(stored == 0.f || stored > d)) continue;
        if (id == AOV_MATERIAL_ID)
        {
            if (userId != 0xFFFFu) aovSet(p, float(userId), d, 0.f, 1.f);
        }
        else
            aovSet(p, float(shape.m_uid), d, 0.f, 1.f);
    }
}

void IntegratorCpuShared::fillAovs(const AovMap& aovs, const ShaderInputs& hit, const Camera* camera,
                                   const XformNodeHeader* headers, int slot, u32 rayFlags, u32 rayDepth, float pick,
                                   const ClosureParams* closures, int n, int2 frameSize, bool thinSurface) const
{
    if (hit.m_primIdx == TN_INVALID_IDX || aovs.empty()) return;
    if (!thinSurface && n > 0)
    {
        // The closure the BRDF sampling takes with this pick number.
        int picked = n - 1;
        float r = pick;
        for (int i = 0; i < n; ++i)
        {
            const float p = loadHalf(closures[i].m_pdf);
            if (r <= p || i == n - 1)
            {
                picked = i;
                break;
            }
            r -= p;
        }
        if (closures[picked].m_type == NODE_CLOSURE_TRANSPARENT) return;
    }
    const bool validShape = hit.m_shapeIdx != TN_INVALID_IDX;
    const XformNodeHeader* shape = validShape ? &headers[hit.m_shapeIdx] : nullptr;
    const bool depth0 = RayDepthGetNonTransparent(rayDepth) == 0;
    float depth = 0.f;
    bool depthDone = false;
    for (const auto& [node, info] : aovs)
    {
        const u32 id = info->getId();
        if (aovIsFirstHitId(id) || id == AOV_BACKGROUND) continue;
        half4* p = aovPixel(node, slot);
        if (!p) continue;
        if (id == AOV_REFLECTION_CATCHER)
        {
            const float v = validShape && (rayFlags & XF_REFLECTION_CATCHER) ? 1.f : 0.f;
            aovAdd(p, v, v, v, depth0 ? 1.f : 0.f);
            continue;
        }
        if (!depth0) continue;
        if (shape)
        {
            if (aovSkipsCatcher(shape->m_flags, rayFlags)) continue;
            if (id == AOV_OPACITY && !(shape->m_flags & (XF_SHADOW_CATCHER | XF_REFLECTION_CATCHER)))
            {
                aovAdd(p, 1.f, 1.f, 1.f, 1.f);
                continue;
            }
        }
        switch (id)
        {
        case AOV_DEPTH:
            if (!depthDone) depth = aovDepth(camera, hit.m_p);
            depthDone = true;
            aovAdd(p, depth, depth, depth, 1.f);
            break;
        case AOV_WORLD_COORD:
            aovAdd(p, hit.m_p.x, hit.m_p.y, hit.m_p.z, 1.f);
            break;
        case AOV_UV:
        {
            const float4 uv = makeFloat3From4Halfs(hit.m_uv);
            aovAdd(p, uv.x, uv.y, uv.z, 1.f);
            break;
        }
        case AOV_GEOM_NORMAL:
            aovAdd(p, (hit.m_ng.x + 1.f) * 0.5f, (hit.m_ng.y + 1.f) * 0.5f, (hit.m_ng.z + 1.f) * 0.5f, 1.f);
            break;
        case AOV_SHADING_NORMAL:
        {
            float4 sum{0.f, 0.f, 0.f, 0.f};
            float weight = 0.f;
            for (int i = 0; i < n; ++i)
            {
                const float w = loadHalf(closures[i].m_pdf);
                sum = sum + decodeDir32(closures[i].m_n) * w;
                weight += w;
            }
            // Without closure weights the hit's own shading normal.
            const float4 nrm = weight != 0.f ? sum * (1.f / weight) : hit.m_ns;
            aovAdd(p, (nrm.x + 1.f) * 0.5f, (nrm.y + 1.f) * 0.5f, (nrm.z + 1.f) * 0.5f, 1.f);
            break;
        }
        case AOV_DIFFUSE_ALBEDO:
        {
            float4 sum{0.f, 0.f, 0.f, 0.f};
            for (int i = 0; i < n; ++i)
            {
                const u32 t = closures[i].m_type;
                if (t == NODE_CLOSURE_DIFFUSE || t == NODE_CLOSURE_DIFFUSE_REFRACTION ||
                    t == NODE_CLOSURE_DIFFUSE_OREN_NAYAR)
                    sum = sum + decodeRgb(closures[i].m_coeffxyz);
            }
            aovAdd(p, sum.x, sum.y, sum.z, 1.f);
            break;
        }
        case AOV_SHADOW_CATCHER:
            aovAdd(p, 0.f, 0.f, 0.f, 1.f);
            break;
        case AOV_VELOCITY:
            if (shape)
            {
                const float4 v = AOV_ScreenSpaceVelocity(&camera->getData(), shape, hit.m_p, frameSize);
                aovAdd(p, v.x, v.y, 0.f, 1.f);
            }
            break;
        default:
            break;
        }
    }
}

void IntegratorCpuShared::fillBackgroundAov(const AovMap& aovs, const ShaderInputs& hit, const WorldGpu* world,
                                            const TextureNodeHeader* textureHeaders, const char* textureData,
                                            const XformNodeHeader* headers, const u32* envLights, int2 frameSize,
                                            int2 pixel, int slot) const
{
    for (const auto& [node, info] : aovs)
    {
        if (info->getId() != AOV_BACKGROUND) continue;
        half4* p = aovPixel(node, slot);
        if (!p) continue;
        const int bg = world ? world->getBackgroundTextureIdx() : -1;
        if (bg != -1 && textureHeaders)
        {
            float3 uv;
            uv.x = (float(pixel.x) + 0.5f) / float(frameSize.x);
            uv.y = (float(pixel.y) + 0.5f) / float(frameSize.y);
            uv.z = 0.f;
            const float4 c = texFetchLod(u32(bg), uv, 0.f, make_uint4(WRAP_NONE, WRAP_NONE, 0u, 0u), textureHeaders,
                                         textureData);
            aovSet(p, c.x, c.y, c.z, 1.f);
            continue;
        }
        const u32 uid = envLights[IBL_OVERRIDE_BACKGROUND];
        const XformNodeHeader* light = uid == TN_INVALID_IDX ? nullptr : &headers[uid];
        if (!light || light->u.m_lightData.m_textureIdx == TN_INVALID_IDX || !textureHeaders)
        {
            aovSet(p, 0.f, 0.f, 0.f, 1.f);
            continue;
        }
        const float4 local = Scene_divScale(qtRotate(qtInvert(light->m_quaternion), hit.m_inVec), light->m_scale);
        const float2 crd = EnvLight_angle2Crd(EnvLight_dir2Angle(normalize3(local)));
        float3 uv;
        uv.x = crd.x;
        uv.y = crd.y;
        uv.z = 0.f;
        const float4 c = texFetchLod(light->u.m_lightData.m_textureIdx, uv, 0.f,
                                     make_uint4(WRAP_CLAMP, WRAP_CLAMP, 0u, 0u), textureHeaders, textureData);
        const float k = light->u.m_lightData.m_intensity.x;
        aovSet(p, c.x * k, c.y * k, c.z * k, 1.f);
    }
}

void IntegratorCpuShared::fillShadowCatcherAov(const AovMap& aovs, const ShaderInputs& hit, float4 toLight, int slot,
                                               float4 transmission, float4 radiance, float pdf,
                                               bool shadowCatcher) const
{
    for (const auto& [node, info] : aovs)
    {
        if (info->getId() != AOV_SHADOW_CATCHER) continue;
        half4* p = aovPixel(node, slot);
        if (!p) continue;
        if (!shadowCatcher)
            aovAdd(p, 0.f, 0.f, 0.f, 0.f);
        else if (pdf == 0.f)
            aovAdd(p, 0.f, 0.f, 1.f, 0.f);
        else
        {
            const float4 ns = dot3F4(-hit.m_inVec, hit.m_ns) > 0.f ? hit.m_ns : -hit.m_ns;
            const float cosine = std::max(0.f, dot3F4(ns, toLight));
            const float shadowedLight =
                (transmission.x * radiance.x + transmission.y * radiance.y + transmission.z * radiance.z) / 3.f;
            const float light = (radiance.x + radiance.y + radiance.z) / 3.f;
            aovAdd(p, shadowedLight * cosine / pdf, light * cosine / pdf, 1.f, 0.f);
        }
    }
}

void IntegratorCpuShared::processRenderModeFirstHit(const ShaderInputs& hit, const Options& options, half4& pixel,
                                                    const XformNodeHeader* headers, const u8* faces,
                                                    const u8* vertices)
{
    const u32 mode = u32(options.m_renderMode);
    const float limit = float(options.m_bvhMaxCount);
    float4 colour{0.f, 0.f, 0.f, 0.f};
    switch (mode)
    {
    case R_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT:
        colour = RMode_firstHitBvhTraverseLoopCount(float(hit.m_traverseLoopCount), limit);
        break;
    case R_MODE_FIRST_HIT_BVH_MAX_STACK_SIZE:
        colour = RMode_firstHitBvhMaxStackSize(float(hit.m_maxStackSize), limit);
        break;
    case R_MODE_FIRST_HIT_BVH_INTERSECTION_TRIAL_COUNT:
        colour = RMode_firstHitBvhIntersecTrialCount(float(hit.m_intersecTrialCount), limit);
        break;
    default:
        if (hit.m_shapeIdx == TN_INVALID_IDX) break;
        switch (mode)
        {
        case R_MODE_FIRST_HIT:
            colour = RMode_firstHit(hit.m_p);
            break;
        case R_MODE_FIRST_HIT_NORMAL:
            colour = RMode_firstHitNormal(hit.m_ns);
            break;
        case R_MODE_FIRST_HIT_UV:
            colour = RMode_firstHitUv(makeFloat3From4Halfs(hit.m_uv));
            break;
        case R_MODE_FIRST_HIT_TANGENT:
            colour = RMode_firstHitTangent(hit.m_dpdu);
            break;
        case R_MODE_FIRST_HIT_BITANGENT:
            colour = RMode_firstHitBitangent(hit.m_dpdv);
            break;
        case R_MODE_FIRST_HIT_WIREFRAME:
            if (headers && faces && vertices)
                colour = RMode_firstHitWireframe(hit.m_p, hit.m_ng, hit.m_inVec, hit.m_shapeIdx, hit.m_primIdx,
                                                 hit.cone, headers, faces, vertices);
            break;
        default:
            break;
        }
    }
    cpuPathAdd(pixel, colour, 1.f);
}

void IntegratorCpuShared::clearLpeBuffer(int slots)
{
    if (slots <= 0)
    {
        m_lpeEnabled = false;
        return;
    }
    m_lpeSlots = uint64_t(slots);
    m_lpePathCount = 0;
    m_lpeEnabled = true;
    m_lpeOverflowReported = false;
}

void IntegratorCpuShared::sizeLpeStore(int tileCount, int iterations)
{
    if (!m_lpeEnabled) return;
    // Room for a few records per sample and slot of the batch's pixels, at
    // most what was asked for and the store's bound.
    const uint64_t pixels = uint64_t(std::max(tileCount, 0)) * uint64_t(kLinesPerTile * kLinesPerTile);
    uint64_t want = std::min(pixels * uint64_t(std::max(iterations, 0)), m_lpeStoreCap);
    want = std::min({want * m_lpeSlots * kLpeRecordsPerSample, m_lpeSlots * kLpeRecordsPerSlot, m_lpeStoreCap});
    if (want <= m_lpePaths.size()) return;
    try
    {
        m_lpePaths.resize(size_t(std::max<uint64_t>(want, std::min<uint64_t>(2 * m_lpePaths.size(), m_lpeStoreCap))));
    }
    catch (const std::bad_alloc&)
    {
        std::vector<LpePathData>().swap(m_lpePaths);
        LogWriter::getInstance().print(LOG_ERROR, "LPE path store: no memory for %llu records, no paths recorded\n",
                                       static_cast<unsigned long long>(want));
    }
}

void IntegratorCpuShared::reportLpeOverflow()
{
    if (!m_lpeEnabled || m_lpeOverflowReported) return;
    const uint64_t count = uint64_t(std::max(m_lpePathCount, 0));
    if (count <= m_lpePaths.size()) return;
    m_lpeOverflowReported = true;
    LogWriter::getInstance().print(LOG_ERROR, "LPE path store overflow: %llu records, %llu kept\n",
                                   static_cast<unsigned long long>(count),
                                   static_cast<unsigned long long>(m_lpePaths.size()));
}

bool IntegratorCpuShared::getMatchedPaths(const Node* aov, AovInfo* info, int, unsigned iterations)
{
    BufferSet* set = getAovBufferSet(aov);
    if (!set) return false;
    const uint64_t slots = set->m_host.getSize();
    half4* host = slots ? set->m_host.getPtr() : nullptr;
    for (uint64_t i = 0; i < slots; ++i) host[i] = make_half4(0.f, 0.f, 0.f, 0.f);
    if (!info || !info->getCompiledSize()) return false;
    reportLpeOverflow();
    const State* states = info->getCompiled();
    const int start = info->getCompiledStart();
    const uint64_t records = std::min<uint64_t>(uint64_t(std::max(m_lpePathCount, 0)), m_lpePaths.size());
    const half weight = half(float(iterations));
    bool matched = false;
    for (uint64_t j = 0; j < records; ++j)
    {
        const LpePathData& r = m_lpePaths[j];
        if (!match(states, start, r.m_e, false)) continue;
        matched = true;
        if (uint64_t(r.m_localIdx) >= slots) continue;
        half4& p = host[r.m_localIdx];
        cpuPathAdd(p, float4{r.m_throughputx, r.m_throughputy, r.m_throughputz, 0.f}, 0.f);
        p.w = weight;
    }
    return matched;
}
} // namespace TarnelNext
