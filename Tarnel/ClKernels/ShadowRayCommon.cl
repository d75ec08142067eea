#ifndef TARNEL_CLKERNELS_SHADOWRAYCOMMON_CL
#define TARNEL_CLKERNELS_SHADOWRAYCOMMON_CL

// What the shadow-ray kernels of the path tracer share, on top of the work
// records (GpuData), the scene access (Scene) and the helpers (Funcs,
// Pixel): the path records they read, dead and live shadow rays, and the
// medium of a hit's material.

// Of a shadow ray's shading data the two pixel slots serve as scratch once
// the ray has been generated: the image-pixel slot holds the mean
// unoccluded throughput, the tile-pixel slot the medium the ray is in.
#define SR_SD_THROUGHPUT GD_SD_THROUGHPUT
#define SR_SD_SEED GD_SD_RANDOM_SEED
#define SR_SD_TILE GD_SD_TILE_PIXEL
#define SR_SD_TARGET GD_SD_IMAGE_PIXEL
#define SR_NO_PIXEL GD_NO_PIXEL
#define SR_INV_PI (1.f / FUNCS_PI)

static inline uint srFlagBits(__global char* pathData, uint tile) { return GpuData_pathFlagsPtr(pathData, tile)->m_flags; }
static inline int srCurrentVolume(__global char* pathData, uint tile)
{
    return (int)GpuData_pathFlagsPtr(pathData, tile)->m_volumeIdx;
}
static inline uint srSampledBrdf(__global char* pathData, uint tile)
{
    return GpuData_pathFlagsPtr(pathData, tile)->m_sampledBrdfType;
}
static inline uint srFirstHitBrdf(__global char* pathData, uint tile)
{
    return GpuData_pathFlagsPtr(pathData, tile)->m_firstHitBrdfType;
}
static inline uint srNonTransparentDepth(__global char* pathData, uint tile)
{
    return GpuData_pathDepthPtr(pathData, tile)->m_nonTransparent;
}
static inline uint srPathDepthCount(__global char* pathData, uint tile)
{
    return GpuData_pathFlagsPtr(pathData, tile)->m_depth;
}

// A hit that found nothing.
static inline bool srNoHit(Hit h) { return h.m_idx == -1; }

// The point a hit lies at along its segment (w = 0).
static inline float4 srHitPoint(Ray r, Hit h)
{
    float4 p = Scene_hitPoint(&r, &h);
    p.w = 0.f;
    return p;
}

static inline float4 srNormalize3(float4 v) { return Funcs_normalize3(v); }

// Ray differentials of a shadow or occlusion ray: the directions d + s t and
// d + s b, normalised (t, b completing d to an orthonormal basis).
// diffs: the ray's two directions of four halves each.
static inline void srStoreDiffs(__global half* diffs, float4 d, float s)
{
    float4 t, b;
    Funcs_orthonormalBasis(d, &t, &b);
    vstore_half4(Funcs_normalize3(d + t * s), 0, diffs);
    vstore_half4(Funcs_normalize3(d + b * s), 1, diffs);
}
static inline void srWriteDiffs(__global char* rays, uint i, float4 d, float s)
{
    srStoreDiffs((__global half*)GpuData_rayDiffsPtr(rays, i), d, s);
}

// A dead ray: alive mark 0, zero segment.
static inline void srWriteDeadRay(__global char* rays, uint i)
{
    Ray r;
    r.m_from = (float4)(0.f, 0.f, 0.f, 0.f);
    r.m_to = (float4)(0.f, 0.f, 0.f, 0.f);
    GpuData_storeRay(rays, i, r);
}

static inline Ray srLoadRay(__global char* rays, uint i) { return GpuData_loadRay(rays, i); }
static inline bool srAlive(Ray r) { return GpuData_isAlive(&r); }

// The material of a surface hit, -1 for a miss or a curve.
static inline int srHitMaterial(Hit h, SCENE_ARGS)
{
    if (!Scene_isSurfaceHit(&h)) return -1;
    __global const ShapeData* sd = Scene_getShape((uint)h.m_subShapeIdx, SCENE_ARG_LIST);
    if (sd->m_materialIdx != 0xFFFFFFFFu) return (int)sd->m_materialIdx;
    return Scene_getFace(&h, SCENE_ARG_LIST)->m_m;
}

// The compiled record of a material, null for -1 or a scene without
// materials.
static inline __global const GraphMaterialDescCmp* srMaterial(int material, SCENE_ARGS)
{
    return material < 0 || !gScene7 ? 0 : (__global const GraphMaterialDescCmp*)gScene7 + material;
}

// The material carries a medium (a volume closure or a density grid).
static inline bool srMaterialHasVolume(int material, SCENE_ARGS)
{
    __global const GraphMaterialDescCmp* d = srMaterial(material, SCENE_ARG_LIST);
    return d && (d->m_volumeNode != 0xFFFFFFFFu || d->m_heteroVolumeNode != 0xFFFFFFFFu);
}

#endif
