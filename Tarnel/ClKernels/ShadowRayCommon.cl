#ifndef TARNEL_CLKERNELS_SHADOWRAYCOMMON_CL
#define TARNEL_CLKERNELS_SHADOWRAYCOMMON_CL

// What the shadow-ray kernels of the path tracer share: the arrays of the
// ray, shading-data and path-data structure-of-arrays buffers they touch,
// the bytes of the path records they read, and the direction helpers of
// occlusion and shadow rays. Device-only (after ClCompat.h, Random.h and
// SoaAccess.h).

// Rays: Ray, RayDiffs (two sets of four halves).
#define SR_RAYS_RAY 0u
#define SR_RAYS_DIFFS 1u
// Shading data: throughput (w = sample weight or pdf), random state, tile
// pixel index, render-target pixel index. Of a shadow ray, the two index
// slots serve as scratch once the ray has been generated: the pixel slot
// holds the mean unoccluded throughput, the tile slot the medium the ray
// is travelling in.
#define SR_SD_THROUGHPUT 0u
#define SR_SD_SEED 1u
#define SR_SD_TILE 2u
#define SR_SD_TARGET 3u
// Path data: PathDepth, sample location, uv, PathFlags, previous normal,
// material stack.
#define SR_PATH_DEPTH 0u
#define SR_PATH_FLAGS 3u

// PathFlags bits.
#define SR_FLAG_SCATTER_EVENT (1u << 1)
// No tile pixel.
#define SR_NO_PIXEL 0xFFFFFFFFu
#define SR_INV_PI 0.31830988618f

// The path records, as bytes: PathDepth (u16 diffuse, glossy, refraction,
// glossy refraction, non-transparent depth, transparent distance, 2 pad)
// and PathFlags (u16 flags, u16 depth, u32 volume material, float previous
// pdf, u8 ray type, sampled BRDF, first-hit BRDF, pad).
static inline __global ushort* srPathDepth(__global char* pathData, uint tile)
{
    return (__global ushort*)soaElement(pathData, SR_PATH_DEPTH, tile);
}
static inline __global uchar* srPathFlags(__global char* pathData, uint tile)
{
    return (__global uchar*)soaElement(pathData, SR_PATH_FLAGS, tile);
}
static inline uint srFlagBits(__global char* pathData, uint tile)
{
    return *(__global ushort*)srPathFlags(pathData, tile);
}
static inline int srCurrentVolume(__global char* pathData, uint tile)
{
    return *(__global int*)(srPathFlags(pathData, tile) + 4);
}
static inline uint srSampledBrdf(__global char* pathData, uint tile) { return srPathFlags(pathData, tile)[13]; }
static inline uint srFirstHitBrdf(__global char* pathData, uint tile) { return srPathFlags(pathData, tile)[14]; }
static inline uint srNonTransparentDepth(__global char* pathData, uint tile) { return srPathDepth(pathData, tile)[4]; }
static inline uint srPathDepthCount(__global char* pathData, uint tile)
{
    return ((__global ushort*)srPathFlags(pathData, tile))[1];
}

// A hit that found nothing.
static inline bool srNoHit(Hit h) { return h.m_idx == -1; }

// The point a hit lies at along its segment.
static inline float4 srHitPoint(Ray r, Hit h)
{
    float4 p = r.m_from + (r.m_to - r.m_from) * h.m_fraction;
    p.w = 0.f;
    return p;
}

static inline float4 srNormalize3(float4 v)
{
    v.w = 0.f;
    float l = length(v);
    return l > 0.f ? v / l : v;
}

// Two unit vectors completing n to an orthonormal basis.
static inline void srBasis(float4 n, float4* t, float4* b)
{
    float4 a = fabs(n.x) > 0.9f ? (float4)(0.f, 1.f, 0.f, 0.f) : (float4)(1.f, 0.f, 0.f, 0.f);
    *t = srNormalize3((float4)(cross(a.xyz, n.xyz), 0.f));
    *b = (float4)(cross(n.xyz, (*t).xyz), 0.f);
}

// A cosine-weighted direction about the unit vector n from two numbers in
// [0, 1).
static inline float4 srCosineDirection(float4 n, float2 u)
{
    float4 t, b;
    srBasis(n, &t, &b);
    float r = sqrt(u.x);
    float phi = 2.f * M_PI_F * u.y;
    float z = sqrt(fmax(0.f, 1.f - u.x));
    return srNormalize3(t * (r * cos(phi)) + b * (r * sin(phi)) + n * z);
}

// Ray differentials of a shadow or occlusion ray: the directions d + s t and
// d + s b, normalised, as two sets of four halves.
static inline void srWriteDiffs(__global char* rays, uint i, float4 d, float s)
{
    float4 t, b;
    srBasis(d, &t, &b);
    __global half* diffs = (__global half*)soaElement(rays, SR_RAYS_DIFFS, i);
    vstore_half4(srNormalize3(d + t * s), 0, diffs);
    vstore_half4(srNormalize3(d + b * s), 1, diffs);
}

// A dead ray: alive mark 0, zero segment.
static inline void srWriteDeadRay(__global char* rays, uint i)
{
    __global Ray* r = (__global Ray*)soaElement(rays, SR_RAYS_RAY, i);
    r->m_from = (float4)(0.f, 0.f, 0.f, 0.f);
    r->m_to = (float4)(0.f, 0.f, 0.f, 0.f);
}

static inline Ray srLoadRay(__global char* rays, uint i) { return *(__global Ray*)soaElement(rays, SR_RAYS_RAY, i); }
static inline bool srAlive(Ray r) { return r.m_from.w != 0.f; }

// Adds v to a pixel of four halves.
static inline void srAddHalf4(__global half* buffer, uint pixel, float4 v)
{
    vstore_half4(vload_half4(pixel, buffer) + v, pixel, buffer);
}

// The material of a surface hit (a curve hit or a miss has none: -1): the
// shape's material, or the face's where the shape has none. gScene4 holds
// the faces, gScene5 the shape records, gScene7 the material records.
static inline int srHitMaterial(Hit h, __global const Face* faces, __global const ShapeData* shapes)
{
    if (h.m_idx < 0 || h.m_subShapeIdx < 0) return -1;
    __global const ShapeData* sd = shapes + h.m_subShapeIdx;
    if (sd->m_materialIdx != 0xFFFFFFFFu) return (int)sd->m_materialIdx;
    return faces[sd->m_faceOffset + ((uint)h.m_idx - sd->m_faceIndexShift)].m_m;
}

static inline __global const GraphMaterialDescCmp* srMaterial(__global const char* descs, int material)
{
    return material < 0 || !descs ? 0 : (__global const GraphMaterialDescCmp*)descs + material;
}

// The material carries a medium (a volume closure or a density grid).
static inline bool srMaterialHasVolume(__global const char* descs, int material)
{
    __global const GraphMaterialDescCmp* d = srMaterial(descs, material);
    return d && (d->m_volumeNode != 0xFFFFFFFFu || d->m_heteroVolumeNode != 0xFFFFFFFFu);
}

#endif
