// What the light-sampling kernels read of a ray: whether it is alive and hit
// something, its random state, and the path flags of its tile pixel. Rays,
// shading data and path data are structure-of-arrays buffers (SoaAccess.h);
// a hit is three words (fraction, shape index, sub-shape index).

#ifndef TARNEL_CLKERNELS_LIGHTSAMPLERCOMMON_CL
#define TARNEL_CLKERNELS_LIGHTSAMPLERCOMMON_CL

#define LS_HIT_WORDS 3
#define LS_NO_HIT -1

// Arrays of the shading-data and path-data buffers read here.
#define LS_SHADING_SEEDS 1u
#define LS_SHADING_PIXEL 2u
#define LS_PATH_FLAGS 3u

static inline bool lsRayHasHit(__global char* gRays, __global const int* gHits, int g)
{
    float4 from = SOA_REF(float4, gRays, 0u, (uint)g);
    return from.w == 1.f && gHits[LS_HIT_WORDS * g + 1] != LS_NO_HIT;
}

static inline RandomState lsOpenRandom(__global char* gShadingData, __global const uint2* gRandSeeds, uint4 randParam,
                                       int g)
{
    return randomOpen(SOA_REF(uint2, gShadingData, LS_SHADING_SEEDS, (uint)g), gRandSeeds, randParam);
}

static inline void lsStoreRandom(__global char* gShadingData, const RandomState* r, int g)
{
    SOA_REF(uint2, gShadingData, LS_SHADING_SEEDS, (uint)g) = randomSeed(r);
}

static inline bool lsIsShadowCatcher(__global char* gShadingData, __global char* gPathData, int g)
{
    uint pixel = SOA_REF(uint, gShadingData, LS_SHADING_PIXEL, (uint)g);
    return (SOA_REF(ushort, gPathData, LS_PATH_FLAGS, pixel) & LS_SHADOW_CATCHER) != 0u;
}

// A uniform pick among n lights of list[offset ..]; no light when n is 0.
static inline float2 lsPickUniform(__global const int* list, int offset, int n, float u)
{
    if (n <= 0) return (float2)(-1.f, 0.f);
    return (float2)((float)list[offset + lightUniformPick(u, n)], 1.f / (float)n);
}

// A pick by power among n lights of list[offset ..] with the table cdf
// (n + 1 entries); uniform at a shadow catcher. An empty table or a pick of
// probability 0 is no light.
static inline float2 lsPickPower(__global const int* list, int offset, __global const float* cdf, int n, float u,
                                 bool uniform)
{
    if (n <= 0) return (float2)(-1.f, 0.f);
    if (uniform) return lsPickUniform(list, offset, n, u);
    int k = lightCdfSearch(cdf, n, u);
    float p = lightCdfWidth(cdf, k);
    if (!(p > 0.f)) return (float2)(-1.f, 0.f);
    return (float2)((float)list[offset + k], p);
}

// How a sampler picks (x of a pick's parameters): not at all (the record is
// read as it stands), uniformly, or by power.
#define LS_PICK_NONE 0
#define LS_PICK_UNIFORM 1
#define LS_PICK_POWER 2

// The pick of a sampler with number u at a shading point (a shadow catcher
// or not). params: (how, offset of the sampler's lights in list, their
// count, offset of their table in cdf); cdf is read for a pick by power
// only.
static inline float2 lsPickFor(__global const int* list, __global const float* cdf, int4 params, float u,
                               bool shadowCatcher)
{
    if (params.x == LS_PICK_POWER) return lsPickPower(list, params.y, cdf + params.w, params.z, u, shadowCatcher);
    return lsPickUniform(list, params.y, params.z, u);
}

#endif
