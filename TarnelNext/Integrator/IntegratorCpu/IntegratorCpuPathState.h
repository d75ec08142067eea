#pragma once

// What the path loop of the CPU integrator reads once per tile line (host
// views of the world's and the integrator's buffers, the options it uses) and
// the state of one pixel sample. Shared by the tile line and the explicit
// light connections.
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"

#include "Core/KernelLibrary.h"

#include <Sampling/RandomNumberCmj.h>

#include <algorithm>

namespace TarnelNext
{
struct IntegratorCpuShared::LineContext
{
    const Camera* m_camera = nullptr;
    const CameraDataType* m_cam = nullptr;
    const WorldGpu* m_world = nullptr;
    const Options* m_options = nullptr;
    const OptionOverride* m_override = nullptr;
    int2 m_resolution{0, 0};
    HostRayScene m_rays;
    const XformNodeHeader* m_headers = nullptr;
    const TextureNodeHeader* m_textureHeaders = nullptr;
    const char* m_textureData = nullptr;
    const char* m_aux = nullptr;
    const u8* m_programs = nullptr;
    const MaterialHeader* m_materials = nullptr;
    uint64_t m_materialCount = 0;
    // Per material id below m_plainDiffuseCount: its plain diffuse closure,
    // if it has one.
    const PlainDiffuse* m_plainDiffuse = nullptr;
    uint64_t m_plainDiffuseCount = 0;
    const u8* m_faces = nullptr;
    const u8* m_vertices = nullptr;
    // The light tree's header; null when no tree was built.
    const XformNodeHeader* m_lightSampler = nullptr;
    // Whether the tree's pick reads its number: not when the root is the one
    // leaf.
    bool m_lightPickReadsXi = true;
    int m_lightCount = 0;
    // The mesh-light faces loaded for the batch (none: sampled from the
    // scene), lights ordered by header.
    const MeshLightFace* m_meshLightFaces = nullptr;
    const MeshLightFaces* m_meshLights = nullptr;
    int m_meshLightCount = 0;
    const float4* m_meshLightEmissions = nullptr;
    const int* m_dirLights = nullptr;
    int m_dirLightCount = 0;
    u32 m_env[IBL_OVERRIDE_COUNT] = {TN_INVALID_IDX, TN_INVALID_IDX, TN_INVALID_IDX, TN_INVALID_IDX, TN_INVALID_IDX};
    float m_extent = 0.f;
    float m_epsilon = 0.f;
    // The spread angle of every camera ray's cone.
    float m_firstConeSpread = 0.f;
    // Camera_tanHalfFov of the camera.
    float m_tanHalfFov = 0.f;
    // Whether every camera ray is at time 0 (no shutter interval, or motion
    // blur off): the camera's rotation, position and axes are then those
    // below, taken once per line, and the ray draws no time.
    bool m_stillCamera = false;
    Quaternion m_stillRotation{0.f, 0.f, 0.f, 1.f};
    float4 m_stillPosition{0.f, 0.f, 0.f, 0.f};
    CameraAxes m_stillAxes{};
    unsigned* m_counters = nullptr;
    uint64_t m_counterCount = 0;
    half4* m_tiles = nullptr;
    bool m_geometryDebug = false;
    // Light-path-expression recording.
    bool m_lpe = false;
    LpePathData* m_lpeStore = nullptr;
    int m_lpeCap = 0;
    int* m_lpeCount = nullptr;
    const FiltersAovs* m_filters = nullptr;
    int m_filterCount = 0;
};

struct IntegratorCpuShared::PathState
{
    // The pixel's generator, before the jump to the sample.
    explicit PathState(const Tarnel::RandomNumberCmj& pixelRng) : m_rng(pixelRng) {}

    float4 m_throughput{1.f, 1.f, 1.f, 1.f};
    u32 m_rayFlags = XF_VISIBLE_PRIMARY;
    u32 m_rayDepth = 0;
    u32 m_bounce = 0;
    float m_brdfPdf = 1.f;
    u32 m_prevType = 0;
    float m_prevRoughness = 0.f;
    float m_fakeTransmission = 0.f;
    u32 m_shadowFlags = XF_VISIBLE_SHADOW;
    RayCone m_cone{0.f, 0.f, 0.f, 0.f};
    float m_time = 0.f;
    Tarnel::RandomNumberCmj m_rng;
    // Two sets of light-path prefixes: the current one is m_lpe[m_lpeCurrent].
    LpePath m_lpe[2][MAX_LPE_PER_SAMPLE];
    int m_lpeCurrent = 0;
    int m_lpeLive = 1;
    half4* m_pixel = nullptr;
    int m_slot = 0;

    const LpePath* lpePaths() const { return m_lpe[m_lpeCurrent]; }
};

// Moves the generator past `count` dimensions without their numbers: the
// sequence after them is the one their draws would have left.
[[gnu::always_inline]] inline void cpuPathSkip(Tarnel::RandomNumberCmj& rng, int count)
{
    rng.skip(uint32_t(count));
}

// The numbers of a run of the next count dimensions of a path's generator,
// which it moves past the run at once; each is drawn only when it is read:
// dimension K of the run is the number the generator would have given after
// K draws from where the run starts. The generator is read where it now
// stands, count dimensions on (the pattern index wraps at 2^16, so stepping
// it by K - count modulo 2^32 lands on the run's dimension K), rather than
// copied: nothing may draw from it while the run is read.
class CpuPathDraws
{
public:
    [[gnu::always_inline]] CpuPathDraws(Tarnel::RandomNumberCmj& rng, int count) : m_rng(rng), m_count(uint32_t(count))
    {
        cpuPathSkip(rng, count);
    }
    CpuPathDraws(const CpuPathDraws&) = delete;
    CpuPathDraws& operator=(const CpuPathDraws&) = delete;
    template <int K>
    [[gnu::always_inline]] float draw() const
    {
        return m_rng.drawAhead(uint32_t(K) - m_count);
    }
    template <int K>
    [[gnu::always_inline]] float2 draw2d() const
    {
        return m_rng.draw2dAhead(uint32_t(K) - m_count);
    }

private:
    const Tarnel::RandomNumberCmj& m_rng;
    uint32_t m_count;
};

// Adds (c.xyz, w) to a half4 pixel, component by component in float.
inline void cpuPathAdd(half4& p, const float4& c, float w)
{
#if defined(__x86_64__)
    // Four conversions each way in one instruction where the processor has
    // them, with the same values and rounding as the half type's.
    if (Tarnel::kHalfConversionInHardware)
    {
        const __m128 add = _mm_setr_ps(c.x, c.y, c.z, w);
        Tarnel::float4ToHalf4BitsHardware(_mm_add_ps(Tarnel::half4BitsToFloat4Hardware(&p), add), &p);
        return;
    }
#endif
    p.x = half(float(p.x) + c.x);
    p.y = half(float(p.y) + c.y);
    p.z = half(float(p.z) + c.z);
    p.w = half(float(p.w) + w);
}

// Whether brdfFlipNormal certainly leaves the normal of a diffuse closure
// made at shading normal ns (encodeDir32 of it) as it is, told from ns
// without decoding the closure's normal: the decoded normal is within 1e-3
// of ns's direction (16-bit octahedral words), so where ns is more than 0.01
// in cosine from the geometric surface it lies on ns's side of it, and with
// the arriving side clear of 0 the flip test's product has the sign of
// ns's. False where that is not certain (near-tangent, degenerate or NaN
// vectors, lengths far from 1): the flip test is then run.
inline bool cpuPathDiffuseKeepsNormal(const float4& ns, const float4& inVec, const float4& ng)
{
    const float a = dot3F4(ns, ng);
    const float b = -dot3F4(inVec, ng);
    const float nn = dot3F4(ns, ns);
    const float gg = dot3F4(ng, ng);
    return nn >= 0.5f && nn <= 2.f && gg >= 0.5f && gg <= 2.f && std::fabs(b) >= 1e-30f &&
           a * a > 1e-4f * nn * gg && (a > 0.f) == (b > 0.f);
}

inline float4 cpuPathMul4(const float4& a, const float4& b)
{
    return float4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
// The probability with which the pick walk of the path loop (closure i taken
// when r <= its pdf or when it is the last one, r -= its pdf otherwise)
// chooses each closure for r uniform in [0, 1), stored as the closure pdfs.
// The mixture density of a sampled direction then describes the
// distribution actually sampled, also for a single closure under a blend
// weight and for pdfs that do not sum to 1.
inline void cpuPathPickPdfs(ClosureParams* closures, int n)
{
    // One closure takes every pick.
    if (n == 1)
    {
        setPdf(&closures[0], 1.f);
        return;
    }
    float left = 1.f;
    for (int i = 0; i < n; ++i)
    {
        const float p = i == n - 1 ? left : std::clamp(loadHalf(closures[i].m_pdf), 0.f, left);
        setPdf(&closures[i], p);
        left = std::max(0.f, left - p);
    }
}

// cpuPathSampleBrdf of a single Lambert reflection closure with normal nrm
// (its getNG) and, where the caller has it, its decoded colour (getCoeffG;
// null: decoded here), in line: brdfSampleEach's draw and evaluation of the
// one closure, brdf_clampFcos and the sum, step for step with the same
// arithmetic, without the list passes and calls.
[[gnu::always_inline]] inline float4 cpuPathSampleLambert(const ClosureParams* closure, const float4& nrm,
                                                          const float4* colour, const float4& inVec,
                                                          const float4& ng, float2 xi, float4& fcos, float& pdf,
                                                          u32& type, u32& index, float4& outVec)
{
    constexpr u32 kType = NODE_CLOSURE_DIFFUSE;
    const float4 zero{0.f, 0.f, 0.f, 0.f};
    type = kType;
    index = 0;
    // brdfSampleDraw's Lambert draw.
    float ipdf = 0.f;
    const float4 drawn = brdfCosineSample(dot3F4(nrm, -inVec) > 0.f ? nrm : -nrm, xi.x, xi.y, &ipdf);
    if (ipdf == 0.f)
    {
        pdf = 0.f;
        fcos = zero;
        outVec = zero;
        return zero;
    }
    outVec = normalize3(drawn);
    float4 f;
    if (ipdf != 1.f)
    {
        // brdfEvalEachPdfAll of the one closure (brdfEvalPdfLambert of a
        // reflection).
        float p;
        const bool same = brdfSameSide(nrm, inVec, outVec);
        const float cosOut = fabs(dot3F4(nrm, outVec));
        if (!colour)
            f = brdfEvalPdfLambert(closure, true, same, cosOut, &p);
        else if (!same)
        {
            p = 0.f;
            f = zero;
        }
        else
        {
            const float k = cosOut / PI;
            p = k;
            f = *colour * k;
        }
        f = brdfWithType(f, kType);
        float sum = 0.f;
        const float w = loadHalf(closure->m_pdf);
        if (w != 0.f) sum += w * p;
        pdf = sum;
    }
    else
    {
        pdf = 1.f;
        f = brdfWithType(getCoeffG(closure), kType);
    }
    if (pdf == 0.f)
    {
        fcos = f;
        return zero;
    }
    // brdf_clampFcos of a reflection.
    const float cosI = dot3F4(ng, inVec);
    const float cosO = dot3F4(ng, outVec);
    if (1.f * cosI * cosO > 0.f) f = make_float4(0.f, 0.f, 0.f, f.w);
    fcos = f;
    const float4 sum = zero + f;
    const float k = pdf == 1.f ? 1.f : 1.f / pdf;
    return float4{sum.x * k, sum.y * k, sum.z * k, 0.f};
}

// The BRDF sample of the path loop: a closure picked by `pick`, a direction
// drawn from it with xi, every closure's value times cosine (type in w,
// sides clamped) and the mixture pdf. Returns the throughput factor: the
// summed values over the pdf, or the sum alone for a perfectly specular
// lobe (pdf 1). pdf 0: no sample. normals[i] is getNG(&closures[i]);
// plainColour, for a single Lambert closure, its getCoeffG where the caller
// has it (null: decoded here).
[[gnu::always_inline]] inline float4 cpuPathSampleBrdf(const ClosureParams* closures, const float4* normals, int n, float4 inVec, float4 ng, float2 xi, float pick,
                                float4* fcos, float& pdf, u32& type, u32& index, float4& outVec,
                                const float4* plainColour = nullptr)
{
    pdf = 0.f;
    // One Lambert lobe (any pick takes it) is sampled in line.
    if (n == 1 && closures[0].m_type == NODE_CLOSURE_DIFFUSE)
        return cpuPathSampleLambert(closures, normals[0], plainColour, inVec, ng, xi, fcos[0], pdf, type, index,
                                    outVec);
    // A reflection lobe's draw that crosses the geometric surface is moved
    // back above it by the sampler, where its density is not the one the
    // move produced: such a draw carries no light and ends the path (the
    // sampler then gives pdf 0).
    outVec = brdfSampleEach(closures, n, inVec, ng, xi.x, xi.y, pick, &pdf, fcos, &type, &index, false, normals);
    if (pdf == 0.f) return float4{0.f, 0.f, 0.f, 0.f};
    brdf_clampFcos(n, inVec, outVec, ng, fcos);
    float4 sum{0.f, 0.f, 0.f, 0.f};
    for (int i = 0; i < n; ++i) sum = sum + fcos[i];
    const float k = pdf == 1.f ? 1.f : 1.f / pdf;
    return float4{sum.x * k, sum.y * k, sum.z * k, 0.f};
}
// One bounce of the light-path-expression prefixes: every live prefix of
// `current` extended by every closure into `next`. A full next set means
// continuations were dropped: that is logged and one entry is given up, so
// that 15 stay live. Returns the live count of `next`.
inline int cpuPathLpeUpdate(const LpePath* current, LpePath* next, int live, float mul, const float4* fcos, int n,
                            int cap, const FiltersAovs* filters, int filterCount, bool* dropped = nullptr)
{
    const int kept = lpePath_update(current, next, live, mul, fcos, n, cap, filters, filterCount);
    if (dropped) *dropped = kept >= MAX_LPE_PER_SAMPLE;
    if (kept < MAX_LPE_PER_SAMPLE) return std::max(kept, 0);
    LogWriter::getInstance().print(LOG_ERROR,
                                   "Out of bount access for lpePaths arrays limit is(nLpePaths * nClosures)!\n");
    return MAX_LPE_PER_SAMPLE - 1;
}
} // namespace TarnelNext
