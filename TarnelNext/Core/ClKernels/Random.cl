#line 2 "Random.cl"
// Correlated multi-jittered sequences. RngState.m_seed.x holds the current
// pattern in bits 16 to 31 and the sample index within the pattern in bits 0
// to 15; m_seed.y holds the pixel's initial pattern in bits 0 to 15. The
// pattern doubles as the sample dimension: every draw uses the current
// pattern and then advances it by one, so the samples 0 ... 63 of one pixel
// form one stratified set in every dimension.
#ifndef TNN_RANDOM_CL
#define TNN_RANDOM_CL

#define CMJ_GRID_SIZE 8
#define CMJ_OFFSET_PER_KERNEL 10

typedef struct
{
    uint2 m_seed;
} RngState;

#define R_ARGS RngState* rngState
#define R_ARG_LIST rngState

TN_INLINE u32 cmjPattern(const RngState* state) { return state->m_seed.x >> 16; }
TN_INLINE u32 cmjSample(const RngState* state) { return state->m_seed.x & 0xffffu; }
TN_INLINE u32 cmjInitialPattern(const RngState* state) { return state->m_seed.y & 0xffffu; }

#ifndef TARNELCOMMON_SAMPLING_CMJHASH_H
#include "CmjHash.h"
#endif
#line 30 "Random.cl"

// The pattern advances by one (16 bits, wrapping); the sample index stays.
TN_INLINE void cmjAdvancePattern(RngState* state)
{
    state->m_seed.x = (((cmjPattern(state) + 1u) & 0xffffu) << 16) | cmjSample(state);
}

// Next sample of the pixel: the index wraps after g^2 samples, moving on to
// the initial pattern + 1; otherwise back to the initial pattern.
TN_INLINE void cmjNext(RngState* state, u32 gridSize)
{
    u32 s = cmjSample(state) + 1u;
    u32 start = cmjInitialPattern(state);
    if (s >= gridSize * gridSize)
    {
        s = 0u;
        start = (start + 1u) & 0xffffu;
    }
    state->m_seed.x = (start << 16) | s;
}

// Starts sample c of the pixel: index c mod 64 of the pattern
// initial + c div 64.
TN_INLINE void cmjJump(u32 sampleCount, RngState* state)
{
    const u32 n = CMJ_GRID_SIZE * CMJ_GRID_SIZE;
    const u32 start = (cmjInitialPattern(state) + sampleCount / n) & 0xffffu;
    state->m_seed.x = (start << 16) | (sampleCount % n);
}

TN_INLINE void cmjOffsetDimension(u32 offset, RngState* state)
{
    state->m_seed.x = (((cmjPattern(state) + offset) & 0xffffu) << 16) | cmjSample(state);
}

TN_INLINE void cmjOffsetDimensionG(u32 offset, __global uint2* globalSeed)
{
    const u32 x = globalSeed->x;
    globalSeed->x = ((((x >> 16) + offset) & 0xffffu) << 16) | (x & 0xffffu);
}

TN_INLINE float cmjDrawRandom1(RngState* state, u32 gridSize)
{
    const u32 s = cmjSample(state);
    const u32 p = cmjPattern(state);
    const u32 n = gridSize * gridSize;
    const u32 x = cmjPermute(s, n, p * 0x68bc21ebu);
    const float j = cmjHash(s, p * 0xa399d265u);
    cmjAdvancePattern(state);
    float r = ((float)x + j) / (float)n;
    if (r >= 1.f) r -= 1.f;
    return r;
}

TN_INLINE float2 cmjDrawRandom2(RngState* state, u32 gridSize)
{
    const u32 s = cmjSample(state);
    const u32 p = cmjPattern(state);
    const u32 n = gridSize;
    const float fn = (float)n;
    const u32 q = cmjPermute(s, n * n, p * 0x51633e2du);
    const u32 col = q % n;
    const u32 row = q / n;
    const u32 x = cmjPermute(col, n, p * 0xa511e9b3u);
    const u32 y = cmjPermute(row, n, p * 0x63d83595u);
    const float jx = cmjHash(q, p * 0xa399d265u);
    const float jy = cmjHash(q, p * 0x711ad6a5u);
    cmjAdvancePattern(state);
    float u = ((float)col + ((float)y + jx) / fn) / fn;
    float v = ((float)row + ((float)x + jy) / fn) / fn;
    if (u >= 1.f) u -= 1.f;
    if (v >= 1.f) v -= 1.f;
    return make_float2(u, v);
}

TN_INLINE float getRandom(RngState* state) { return cmjDrawRandom1(state, CMJ_GRID_SIZE); }
TN_INLINE float2 getRandom2(RngState* state) { return cmjDrawRandom2(state, CMJ_GRID_SIZE); }

TN_INLINE float2 getRandomUnitDisk(R_ARGS)
{
    const float2 xi = getRandom2(R_ARG_LIST);
    return getRandomUnitDiskImpl(xi.x, xi.y);
}

TN_INLINE float4 getRandomHemiSphericalCosWeighted(float4 up, R_ARGS)
{
    return getRandomHemiSphericalCosWeightedImpl(up, getRandom2(R_ARG_LIST));
}

TN_INLINE float4 getRandomSphericalVector(R_ARGS) { return getRandomSphericalVectorImpl(getRandom2(R_ARG_LIST)); }

// Uniform direction on the hemisphere about up.
TN_INLINE float4 getRandomHemiSphericalVector(float4 up, R_ARGS)
{
    const float4 v = getRandomSphericalVector(R_ARG_LIST);
    return dot3F4(v, up) < 0.f ? -v : v;
}

// Uniform barycentric coordinates on a triangle.
TN_INLINE float2 getRandomTriangle(R_ARGS)
{
    const float2 xi = getRandom2(R_ARG_LIST);
    const float r = sqrt(xi.x);
    return make_float2(1.f - r, xi.y * r);
}

#endif
