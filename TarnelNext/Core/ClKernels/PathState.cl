// PathState: Path and shadow-ray records of the wavefront integrator.
#ifndef TNN_PATH_STATE_CL
#define TNN_PATH_STATE_CL

typedef enum PathState
{
    PATH_DONE = 0,
    PATH_ACTIVE = 1,
} PathState;

// One record per path (80 bytes). The eight bytes from m_accumulation are
// read and written as four halves; the fourth overlays m_lightNum.
typedef struct PathData
{
    float4 m_throughput;
    uint2 m_rngSeed;               // saved RngState of the path's sample
    u16 m_fakeTransmissionWeight;  // value / 65535
    u16 m_prevRoughness;           // value / 65535
    u32 m_prevBrdfType;
    u32 m_rayDepth;                // ray-depth word
    float m_brdfPdf;               // exactly 1: no multiple-importance weighting
    float2 m_prevN;                // octahedral shading normal of the previous vertex
    u32 m_shapeIdxToIgnore;
    u32 m_isVolumeVtx;
    u32 m_pathState;               // PathState
    float m_brdfSamplingXi;
    u16 m_accumulation[3];         // halves
    u8 m_lightNum[2];              // [0] shadowed, [1] unshadowed
    u32 m_padd1[2];
} PathData;

typedef enum ShadowRayType
{
    SHADOW_RAY_TYPE_ENV = 0,
    SHADOW_RAY_TYPE_DIR = 1,
    SHADOW_RAY_TYPE_OBJ = 2,
} ShadowRayType;

// The current shadow ray of a path (32 bytes).
typedef struct ShadowRayData
{
    float4 m_le;         // radiance in x, y, z; light-sampling density in w
    u32 m_lightIndex;    // TN_INVALID_IDX for the environment
    u32 m_xformFlags;    // the light's m_flags
    u32 m_shadowRayType; // ShadowRayType
    u32 m_overMaxDepth;  // 1: keeps its transmission even when occluded
} ShadowRayData;

TN_INLINE u16 PathData_unitToU16(float w) { return (u16)(clamp(w, 0.f, 1.f) * 65535.f + 0.5f); }

TN_INLINE void PathData_setFakeTransmissionWeight(GLOBAL PathData* path, float w)
{
    path->m_fakeTransmissionWeight = PathData_unitToU16(w);
}
TN_INLINE float PathData_getFakeTransmissionWeight(GLOBAL const PathData* path)
{
    return (float)path->m_fakeTransmissionWeight / 65535.f;
}
TN_INLINE bool PathData_hasFakeTransmissionWeight(GLOBAL const PathData* path)
{
    return path->m_fakeTransmissionWeight != 0;
}
TN_INLINE void PathData_setPrevRoughness(GLOBAL PathData* path, float r) { path->m_prevRoughness = PathData_unitToU16(r); }
TN_INLINE float PathData_getPrevRoughness(GLOBAL const PathData* path) { return (float)path->m_prevRoughness / 65535.f; }
TN_INLINE u32 PathData_getShadowRayFlag(GLOBAL const PathData* path)
{
    return (u32)XF_VISIBLE_SHADOW | (PathData_hasFakeTransmissionWeight(path) ? (u32)XF_VISIBLE_APPROX_TRANSMISSION : 0u);
}

// Pixel and accumulation helpers of the wavefront programs.

// Pixel of work item g: tile g / TILE_SIZE^2, row-major inside the tile.
TN_INLINE int2 getPixelIdx(int g, GLOBAL const int2* gTileOrigins, int tileSize)
{
    const int perTile = tileSize * tileSize;
    const int t = g % perTile;
    const int2 origin = gTileOrigins[g / perTile];
    return make_int2(origin.x + t % tileSize, origin.y + t / tileSize);
}

TN_INLINE int transformIdx(int idx, int tileSize)
{
    (void)tileSize;
    return idx;
}

// The path's four accumulation halves (the fourth overlays m_lightNum). A
// path's accumulation belongs to the work item processing it: no atomics.
TN_INLINE float4 getAccumulation(GLOBAL const PathData* paths, u32 r)
{
    return makeFloat4From4HalfsG((GLOBAL const u16*)&paths[r].m_accumulation[0]);
}

TN_INLINE void accumulate(GLOBAL PathData* paths, u32 r, float4 f)
{
    store4HalfsFromFloat4G(getAccumulation(paths, r) + f, (GLOBAL u16*)&paths[r].m_accumulation[0]);
}

#endif
