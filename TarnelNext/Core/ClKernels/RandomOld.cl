#line 2 "RandomOld.cl"
// The older random sequences of the debug program over RandStruct. With
// TN_CMJ (every GPU integrator sets it) they are correlated multi-jittered
// with the grid size as an argument: m_seed.x holds pattern << 16 | sample
// index, m_seed.y initial pattern << 16 | the current pattern start. Without
// it a multiply-with-carry generator runs. This text stands alone in its
// program (no s_Random, no Random), so it carries its own samplers.
#ifndef TNN_RANDOM_OLD_CL
#define TNN_RANDOM_OLD_CL

typedef struct
{
    uint2 m_seed;
} RandStruct;

// A host file may hold Random too; its functions are already defined.
#undef R_ARGS
#undef R_ARG_LIST
#ifdef TN_CMJ
#define R_ARGS RandStruct* rand, u32 gridSize
#define R_ARG_LIST rand, gridSize
#else
#define R_ARGS RandStruct* rand
#define R_ARG_LIST rand
#endif

#ifndef TARNELCOMMON_SAMPLING_CMJHASH_H
#include "CmjHash.h"
#endif
#line 31 "RandomOld.cl"

// Next sample: after g^2 samples the index wraps and the pattern start moves
// on by one; the pattern restarts from the start either way.
TN_INLINE void cmjNext(RandStruct* rand, u32 gridSize)
{
    const u32 n = gridSize * gridSize;
    const u32 initial = rand->m_seed.y >> 16;
    u32 start = rand->m_seed.y & 0xffffu;
    u32 s = (rand->m_seed.x & 0xffffu) + 1u;
    if (s >= n)
    {
        s = s % n;
        start = (start + 1u) & 0xffffu;
    }
    rand->m_seed.x = (start << 16) | s;
    rand->m_seed.y = (initial << 16) | start;
}

// Jumps to sample c and steps once, so the state lands on sample c + 1.
TN_INLINE void cmjJump(u32 c, RandStruct* rand, u32 gridSize)
{
    const u32 n = gridSize * gridSize;
    const u32 initial = rand->m_seed.y >> 16;
    const u32 start = (initial + c / n) & 0xffffu;
    rand->m_seed.x = (start << 16) | (c % n);
    rand->m_seed.y = (initial << 16) | start;
    cmjNext(rand, gridSize);
}

TN_INLINE void RandomOld_advancePattern(RandStruct* rand)
{
    rand->m_seed.x = ((((rand->m_seed.x >> 16) + 1u) & 0xffffu) << 16) | (rand->m_seed.x & 0xffffu);
}

TN_INLINE float RandomOld_cmjDraw1(RandStruct* rand, u32 gridSize)
{
    const u32 s = rand->m_seed.x & 0xffffu;
    const u32 p = rand->m_seed.x >> 16;
    const u32 n = gridSize * gridSize;
    const u32 x = cmjPermute(s, n, p * 0x68bc21ebu);
    const float j = cmjHash(s, p * 0xa399d265u);
    RandomOld_advancePattern(rand);
    float r = ((float)x + j) / (float)n;
    if (r >= 1.f) r -= 1.f;
    return r;
}

TN_INLINE float2 RandomOld_cmjDraw2(RandStruct* rand, u32 gridSize)
{
    const u32 s = rand->m_seed.x & 0xffffu;
    const u32 p = rand->m_seed.x >> 16;
    const u32 n = gridSize;
    const float fn = (float)n;
    const u32 q = cmjPermute(s, n * n, p * 0x51633e2du);
    const u32 x = cmjPermute(q % n, n, p * 0xa511e9b3u);
    const u32 y = cmjPermute(q / n, n, p * 0x63d83595u);
    const float jx = cmjHash(q, p * 0xa399d265u);
    const float jy = cmjHash(q, p * 0x711ad6a5u);
    RandomOld_advancePattern(rand);
    float u = ((float)(q % n) + ((float)y + jx) / fn) / fn;
    float v = ((float)(q / n) + ((float)x + jy) / fn) / fn;
    if (u >= 1.f) u -= 1.f;
    if (v >= 1.f) v -= 1.f;
    return make_float2(u, v);
}

// Multiply-with-carry: (v + 1) 2^-32 of the combined words.
TN_INLINE float getRandomSimple(uint2* s)
{
    s->x = 36969u * (s->x & 65535u) + (s->x >> 16);
    s->y = 18000u * (s->y & 65535u) + (s->y >> 16);
    const u32 v = (s->x << 16) + s->y;
    return (float)(v + 1u) * 2.328306435454494e-10f;
}

#ifdef TN_CMJ
TN_INLINE float getRandom(R_ARGS) { return RandomOld_cmjDraw1(rand, gridSize); }
TN_INLINE float2 getRandom2(R_ARGS) { return RandomOld_cmjDraw2(rand, gridSize); }
#else
TN_INLINE float getRandom(R_ARGS)
{
    const float r = getRandomSimple(&rand->m_seed);
    return r >= 1.f ? r - 1.f : r;
}
TN_INLINE float2 getRandom2(R_ARGS)
{
    const float x = getRandom(R_ARG_LIST);
    const float y = getRandom(R_ARG_LIST);
    return make_float2(x, y);
}
#endif

// (theta, phi) to a unit vector with y the pole, library sine and cosine
// (on the host s_Random's form is the same function).
#if !defined(CPU_IMPLEMENTATION) || !defined(TNN_S_RANDOM_CL)
TN_INLINE float4 SphericalCrdUtils_angleToVec(float2 tp)
{
    const float st = sin(tp.x);
    return make_float4(st * sin(tp.y), cos(tp.x), st * cos(tp.y), 0.f);
}
#endif

TN_INLINE float2 getRandomUnitDisk(R_ARGS)
{
    const float2 xi = getRandom2(R_ARG_LIST);
    const float r = sqrt(xi.x);
    const float phi = 2.f * PI * xi.y;
    return make_float2(r * tnCos(phi), r * tnSin(phi));
}

TN_INLINE float4 getRandomSphericalVector(R_ARGS)
{
    const float2 xi = getRandom2(R_ARG_LIST);
    const float t = 2.f * tnAcos(sqrt(fmax(0.f, 1.f - xi.x)));
    const float p = 2.f * PI * xi.y;
    const float st = tnSin(t);
    return make_float4(st * tnCos(p), st * tnSin(p), tnCos(t), 0.f);
}

TN_INLINE float4 getRandomHemiSphericalVector(float4 up, R_ARGS)
{
    const float4 v = getRandomSphericalVector(R_ARG_LIST);
    return dot3F4(v, up) < 0.f ? -v : v;
}

TN_INLINE float4 getRandomHemiSphericalCosWeighted(float4 up, R_ARGS)
{
    float4 t, b;
#ifdef CPU_IMPLEMENTATION
    getBasis(up, t, b);
#else
    getBasis(up, &t, &b);
#endif
    const float2 d = getRandomUnitDisk(R_ARG_LIST);
    const float w = iSqrtf(1.f - d.x * d.x - d.y * d.y);
    return normalize3(t * d.x + b * d.y + up * w);
}

TN_INLINE float2 getRandomTriangle(R_ARGS)
{
    const float2 xi = getRandom2(R_ARG_LIST);
    const float r = sqrt(xi.x);
    return make_float2(1.f - r, xi.y * r);
}

#endif
