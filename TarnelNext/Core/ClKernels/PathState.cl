// PathState: Path and shadow-ray records of the wavefront integrator.
#ifndef TNN_PATH_STATE_CL
#define TNN_PATH_STATE_CL

typedef enum PathState
{
    PATH_DONE = 0,
    PATH_ACTIVE = 1,
} PathState;

typedef enum ShadowRayType
{
    SHADOW_RAY_TYPE_ENV = 0,
    SHADOW_RAY_TYPE_DIR = 1,
    SHADOW_RAY_TYPE_OBJ = 2,
} ShadowRayType;

// One path (80 bytes). The eight bytes at m_accumulation are read and
// written as four halves: the fourth overlays m_lightNum, which stays intact
// under additions with w = 0.
typedef struct PathData
{
    float4 m_throughput;
    uint2 m_rngSeed;                // saved random state of the path's sample
    u16 m_fakeTransmissionWeight;   // value / 65535
    u16 m_prevRoughness;            // value / 65535
    u32 m_prevBrdfType;             // closure type sampled at the previous vertex
    u32 m_rayDepth;                 // ray depth word
    float m_brdfPdf;                // density of the last non-transparent sample; 1: no weighting
    float2 m_prevN;                 // octahedral shading normal of the previous vertex
    u32 m_shapeIdxToIgnore;
    u32 m_isVolumeVtx;
    u32 m_pathState;                // PathState
    float m_brdfSamplingXi;         // picks the closure to sample
    u16 m_accumulation[3];          // halves: radiance of this iteration
    u8 m_lightNum[2];               // shadow catcher: [0] shadowed, [1] unshadowed lights
    u32 m_padd1[2];
} PathData;

// The current shadow ray of a path (32 bytes).
typedef struct ShadowRayData
{
    float4 m_le;          // emitted radiance, light-sampling density in w
    u32 m_lightIndex;     // TN_INVALID_IDX for the environment
    u32 m_xformFlags;     // the light's flags
    u32 m_shadowRayType;  // ShadowRayType
    u32 m_overMaxDepth;   // 1: keeps its transmission even when occluded
} ShadowRayData;

TN_INLINE u16 PathData_toUnorm16(float w) { return (u16)(fmin(fmax(w, 0.f), 1.f) * 65535.f + 0.5f); }

TN_INLINE void PathData_setFakeTransmissionWeight(GLOBAL PathData* path, float w)
{
    path->m_fakeTransmissionWeight = PathData_toUnorm16(w);
}
TN_INLINE float PathData_getFakeTransmissionWeight(GLOBAL const PathData* path)
{
    return (float)path->m_fakeTransmissionWeight / 65535.f;
}
TN_INLINE bool PathData_hasFakeTransmissionWeight(GLOBAL const PathData* path)
{
    return path->m_fakeTransmissionWeight != 0;
}
TN_INLINE void PathData_setPrevRoughness(GLOBAL PathData* path, float r) { path->m_prevRoughness = PathData_toUnorm16(r); }
TN_INLINE float PathData_getPrevRoughness(GLOBAL const PathData* path) { return (float)path->m_prevRoughness / 65535.f; }
TN_INLINE u32 PathData_getShadowRayFlag(GLOBAL const PathData* path)
{
    return (u32)XF_VISIBLE_SHADOW | (PathData_hasFakeTransmissionWeight(path) ? (u32)XF_VISIBLE_APPROX_TRANSMISSION : 0u);
}

#ifndef CPU_IMPLEMENTATION
// ---- Helpers of the wavefront kernels ----
// The listed path of work item g, or -1.
TN_INLINE int pathOfItem(__global const int* gPathIdx, __global const int* gPathCount, int g)
{
    if (g >= gPathCount[0]) return -1;
    const int r = gPathIdx[g];
    return r == (int)TN_INVALID_IDX ? -1 : r;
}

// The path's random state moved on by one kernel's dimensions and saved.
TN_INLINE RngState pathRandom(__global PathData* path)
{
    RngState s;
    s.m_seed = path->m_rngSeed;
    cmjOffsetDimension(CMJ_OFFSET_PER_KERNEL, &s);
    path->m_rngSeed = s.m_seed;
    return s;
}

TN_INLINE float4 hitPosition(__global const ShaderInputsHot* hot) { return (float4)(hot->m_xx, hot->m_xy, hot->m_xz, 0.f); }
TN_INLINE float4 hitNs(__global const ShaderInputsHot* hot) { return decodeDir((float2)(hot->m_nsx, hot->m_nsy)); }
TN_INLINE float4 hitNg(__global const ShaderInputsHot* hot) { return decodeDir((float2)(hot->m_ngx, hot->m_ngy)); }
TN_INLINE float4 hitInVec(__global u32* sd, int r) { return decodeDir(*SHADINGDATA_INVEC(sd, (u32)r)); }
TN_INLINE float4 xyz0(float4 v) { return (float4)(v.x, v.y, v.z, 0.f); }
TN_INLINE float4 mulXyz(float4 a, float4 b) { return (float4)(a.x * b.x, a.y * b.y, a.z * b.z, 0.f); }
TN_INLINE int nonTransparentDepth(__global const PathData* path) { return (int)RayDepthGetNonTransparent(path->m_rayDepth); }

// A shadow ray from the hit towards dir (unit), of the given length: the
// origin moves off the surface on the side the ray leaves, the time stays.
TN_INLINE void writeShadowRay(__global float4* rays, int r, float4 x, float4 ng, float4 dir, float length, float eps)
{
    const float side = dot3F4(ng, dir) >= 0.f ? 1.f : -1.f;
    float4 o = x + ng * (side * eps);
    o.w = rays[2 * r].w;
    rays[2 * r] = o;
    rays[2 * r + 1] = (float4)(dir.x, dir.y, dir.z, length);
}

// The hit of listed path r (r < 0 for none) when the path goes on and has
// one, else null.
TN_INLINE __global const ShaderInputsHot* pathHit(int r, __global const PathData* gPathData, __global u32* gShadingData)
{
    if (r < 0 || gPathData[r].m_pathState == PATH_DONE) return 0;
    __global const ShaderInputsHot* hot = SHADINGDATA_HOT(gShadingData, (u32)r);
    return hot->m_shapeIdx == TN_INVALID_IDX ? 0 : hot;
}

// Appends the listed items' paths to a ray list: a count per work-group in
// local memory (group[0]) and one global add per group (its base in
// group[1]); an add per work-item on the shared counter serialises every
// thread of a CPU-class device. Every item of the group calls it (barriers).
TN_INLINE void appendToRayList(bool listed, int r, __global int* gCount, __global int* gIdxOut, __local int* group)
{
    if (get_local_id(0) == 0) group[0] = 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    const int slot = listed ? atomic_inc(&group[0]) : -1;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (get_local_id(0) == 0) group[1] = group[0] > 0 ? atomic_add(gCount, group[0]) : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (slot >= 0) gIdxOut[group[1] + slot] = r;
}

// The shadow ray of path r (queued or not) joins the shadow-ray list; every
// item of the group calls it.
TN_INLINE void appendShadowRay(bool queued, int r, __global const PathData* gPathData, __global int* gNRaysOut,
                               __global int* gPathIdxOut, __global u32* gRayFlagsOut, __local int* group)
{
    if (queued)
        gRayFlagsOut[r] = PathData_getShadowRayFlag(gPathData + r) | (gRayFlagsOut[r] & XF_SHADOW_CATCHER_PASSED);
    appendToRayList(queued, r, gNRaysOut, gPathIdxOut, group);
}

#endif

#endif
