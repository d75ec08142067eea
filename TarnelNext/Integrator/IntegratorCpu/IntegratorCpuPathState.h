#pragma once

// What the path loop of the CPU integrator reads once per tile line (host
// views of the world's and the integrator's buffers, the options it uses) and
// the state of one pixel sample. Shared by the tile line and the explicit
// light connections.
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"

#include "Core/KernelLibrary.h"

#include <Sampling/RandomNumberCmj.h>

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
    const u8* m_faces = nullptr;
    const u8* m_vertices = nullptr;
    // The light tree's header; null when no tree was built.
    const XformNodeHeader* m_lightSampler = nullptr;
    int m_lightCount = 0;
    const int* m_dirLights = nullptr;
    int m_dirLightCount = 0;
    u32 m_env[IBL_OVERRIDE_COUNT] = {TN_INVALID_IDX, TN_INVALID_IDX, TN_INVALID_IDX, TN_INVALID_IDX, TN_INVALID_IDX};
    float m_extent = 0.f;
    float m_epsilon = 0.f;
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
    explicit PathState(uint2 seed) : m_rng(seed, 8) {}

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

// Adds (c.xyz, w) to a half4 pixel, component by component in float.
inline void cpuPathAdd(half4& p, const float4& c, float w)
{
    p.x = half(float(p.x) + c.x);
    p.y = half(float(p.y) + c.y);
    p.z = half(float(p.z) + c.z);
    p.w = half(float(p.w) + w);
}

inline float4 cpuPathMul4(const float4& a, const float4& b)
{
    return float4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
} // namespace TarnelNext
