#ifndef TARNEL_CLKERNELS_RANDOM_H
#define TARNEL_CLKERNELS_RANDOM_H

// The path tracer's per-pixel random numbers, written once for the host
// (C++, namespace Tarnel::gm) and the device (OpenCL C). ClCompat.h comes
// first in a device program.
//
// A pixel's state is two u32 words; what they mean depends on the type the
// program is built for:
//   multiply-with-carry (no define)  x, y: the two generator seeds
//   Sobol' (TN_QMC)                  x = dimension << 16 | sample index
//                                    y = two 16-bit offsets (odd, even dimensions)
//   correlated multi-jitter (TN_CMJ) x = pattern << 16 | sample
//                                    y = initial pattern << 16 | pattern start
// The random parameters (uint4) give the element of the seed buffer where
// the Sobol' matrix starts (x, Sobol') or the jitter grid size (x, CMJ).
//
// A kernel opens a RandomState from the ray's seed, draws with getRandom /
// getRandom2 and writes randomSeed() back. The type-specific functions are
// also visible on the host, where tests compare them with the device.

#ifdef __OPENCL_VERSION__
// The multi-jitter hashes of the host samplers; the embedded text holds them
// in place of this line.
#include "CmjHash.h"
#define RAND_GLOBAL __global
// Sums and products are rounded one by one, as on the host.
#pragma OPENCL FP_CONTRACT OFF
#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#define RAND_HAS_DOUBLE 1
#endif
#else
#include "ClKernels/ClCompat.h"
#include "Sampling/CmjHash.h"
#define RAND_GLOBAL
#define RAND_HAS_DOUBLE 1
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

// Sobol' direction words per dimension; dimensions wrap at the same count.
#define RAND_SOBOL_WORDS 52u
// Sobol' points start at this index, past the start of the sequence.
#define RAND_SOBOL_INDEX_SHIFT 64u
// 1 / 65535: a 16-bit offset as a fraction.
#define RAND_OFFSET_SCALE 1.5259022e-5f
// The largest float below 1.
#define RAND_ONE_MINUS_ULP 0.99999994f

typedef struct
{
    uint2 m_seed;
    RAND_GLOBAL const uint32_t* m_matrix; // Sobol' matrix (null for the other types)
    uint32_t m_grid;                      // CMJ jitter grid size per axis
} RandomState;

GM_FUNC float randWrap(float v)
{
    if (v >= 1.f) v -= 1.f;
    return v < RAND_ONE_MINUS_ULP ? v : RAND_ONE_MINUS_ULP;
}

// --- multiply-with-carry -----------------------------------------------------

GM_FUNC float randomDrawMwc(uint2* s)
{
    uint32_t x = (*s).x;
    uint32_t y = (*s).y;
    x = 36969u * (x & 65535u) + (x >> 16);
    y = 18000u * (y & 65535u) + (y >> 16);
    (*s).x = x;
    (*s).y = y;
    uint32_t v = (x << 16) + y;
#ifdef RAND_HAS_DOUBLE
    float r = (float)(((double)v + 1.0) * 2.328306435454494e-10);
#else
    float r = ((float)v + 1.f) * 2.3283064e-10f;
#endif
    return r >= 1.f ? r - 1.f : r;
}

// The generator has no sequence of its own to step through: moving to
// another sample scrambles both lanes with the sample number, so that every
// pass of a pixel draws other numbers. A lane of 0 would stay 0 for good.
GM_FUNC uint32_t randomMix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

GM_FUNC void randomJumpMwc(uint2* s, uint32_t sample)
{
    uint32_t x = randomMix32((*s).x ^ randomMix32(sample + 0x9e3779b9u));
    uint32_t y = randomMix32((*s).y + randomMix32(sample ^ 0x85ebca6bu));
    (*s).x = x != 0u ? x : 0x2545f491u;
    (*s).y = y != 0u ? y : 0x6a09e667u;
}

// A number in [0, 1) hashed from a random state's seed and a salt, for a
// decision of a kernel that reads a path's state without carrying it on.
GM_FUNC float randomHashUnit(uint2 seed, uint32_t salt)
{
    uint32_t h = randomMix32(seed.x ^ randomMix32(seed.y + randomMix32(salt)));
    return (float)(h >> 8) * 5.9604645e-8f;
}

// Russian roulette in place of a hard density threshold: a path or light
// sample whose density is at or below the threshold goes on with this
// probability, pdf / threshold, and is divided by it when it does, so the
// mean stays right while most such noisy samples are still cut. 1 above the
// threshold (nothing to draw), 0 for no density or an infinite one.
GM_FUNC float randomThresholdSurvival(float pdf, float threshold)
{
    if (!(pdf > 0.f) || !(pdf <= FLT_MAX)) return 0.f;
    return pdf > threshold ? 1.f : pdf / threshold;
}

// --- Sobol' -------------------------------------------------------------------

GM_FUNC void randomNextSobol(uint2* s) { (*s).x = ((*s).x + 1u) & 0xFFFFu; }

GM_FUNC void randomJumpSobol(uint2* s, uint32_t sample) { (*s).x = sample & 0xFFFFu; }

// The position of the lowest set bit of a non-zero word.
GM_FUNC uint32_t randLowestSetBit(uint32_t x)
{
#ifdef __OPENCL_VERSION__
    return popcount((x & (0u - x)) - 1u);
#else
    return (uint32_t)__builtin_ctz(x);
#endif
}

GM_FUNC float randomDrawSobol(uint2* s, RAND_GLOBAL const uint32_t* matrix)
{
    uint32_t i = (*s).x & 0xFFFFu;
    uint32_t d = (*s).x >> 16;
    RAND_GLOBAL const uint32_t* row = matrix + (d % RAND_SOBOL_WORDS) * RAND_SOBOL_WORDS;
    // The columns of the index's set bits, visited without stepping over
    // its zero bits.
    uint32_t v = 0u;
    for (uint32_t bits = i + RAND_SOBOL_INDEX_SHIFT; bits != 0u; bits &= bits - 1u) v ^= row[randLowestSetBit(bits)];
    uint32_t offset = (d & 1u) ? ((*s).y >> 16) : ((*s).y & 0xFFFFu);
    float e = (float)v * 2.3283064e-10f;
    (*s).x = ((d + 1u) << 16) | i;
    return randWrap((float)offset * RAND_OFFSET_SCALE + e);
}

// Two draws in order (x the first), as two randomDrawSobol calls give them:
// one walk over the index's set bits serves both rows.
GM_FUNC float2 randomDraw2Sobol(uint2* s, RAND_GLOBAL const uint32_t* matrix)
{
    uint32_t i = (*s).x & 0xFFFFu;
    uint32_t d0 = (*s).x >> 16;
    uint32_t d1 = (d0 + 1u) & 0xFFFFu;
    RAND_GLOBAL const uint32_t* r0 = matrix + (d0 % RAND_SOBOL_WORDS) * RAND_SOBOL_WORDS;
    RAND_GLOBAL const uint32_t* r1 = matrix + (d1 % RAND_SOBOL_WORDS) * RAND_SOBOL_WORDS;
    uint32_t v0 = 0u, v1 = 0u;
    for (uint32_t bits = i + RAND_SOBOL_INDEX_SHIFT; bits != 0u; bits &= bits - 1u)
    {
        uint32_t b = randLowestSetBit(bits);
        v0 ^= r0[b];
        v1 ^= r1[b];
    }
    // The two dimensions take the two offsets, odd ones the high one.
    float even = (float)((*s).y & 0xFFFFu) * RAND_OFFSET_SCALE;
    float odd = (float)((*s).y >> 16) * RAND_OFFSET_SCALE;
    float o0 = (d0 & 1u) ? odd : even;
    float o1 = (d0 & 1u) ? even : odd;
    (*s).x = ((d1 + 1u) << 16) | i;
    float2 v;
    v.x = randWrap(o0 + (float)v0 * 2.3283064e-10f);
    v.y = randWrap(o1 + (float)v1 * 2.3283064e-10f);
    return v;
}

// The numbers of the next four dimensions, as four draws would give them in
// order, without moving the state: one walk over the index's set bits serves
// the four rows.
GM_FUNC float4 randomPeek4Sobol(uint2 s, RAND_GLOBAL const uint32_t* matrix)
{
    uint32_t i = s.x & 0xFFFFu;
    uint32_t d = s.x >> 16;
    // The rows of the four dimensions: one after the other, back to the
    // first after the last, unless the dimension wraps at 16 bits first.
    uint32_t w0 = d % RAND_SOBOL_WORDS, w1, w2, w3;
    if (d + 3u <= 0xFFFFu)
    {
        w1 = w0 + 1u == RAND_SOBOL_WORDS ? 0u : w0 + 1u;
        w2 = w1 + 1u == RAND_SOBOL_WORDS ? 0u : w1 + 1u;
        w3 = w2 + 1u == RAND_SOBOL_WORDS ? 0u : w2 + 1u;
    }
    else
    {
        w1 = ((d + 1u) & 0xFFFFu) % RAND_SOBOL_WORDS;
        w2 = ((d + 2u) & 0xFFFFu) % RAND_SOBOL_WORDS;
        w3 = ((d + 3u) & 0xFFFFu) % RAND_SOBOL_WORDS;
    }
    RAND_GLOBAL const uint32_t* r0 = matrix + w0 * RAND_SOBOL_WORDS;
    RAND_GLOBAL const uint32_t* r1 = matrix + w1 * RAND_SOBOL_WORDS;
    RAND_GLOBAL const uint32_t* r2 = matrix + w2 * RAND_SOBOL_WORDS;
    RAND_GLOBAL const uint32_t* r3 = matrix + w3 * RAND_SOBOL_WORDS;
    uint32_t v0 = 0u, v1 = 0u, v2 = 0u, v3 = 0u;
    for (uint32_t bits = i + RAND_SOBOL_INDEX_SHIFT; bits != 0u; bits &= bits - 1u)
    {
        uint32_t b = randLowestSetBit(bits);
        v0 ^= r0[b];
        v1 ^= r1[b];
        v2 ^= r2[b];
        v3 ^= r3[b];
    }
    // Odd dimensions take the high offset; the four alternate.
    float even = (float)(s.y & 0xFFFFu) * RAND_OFFSET_SCALE;
    float odd = (float)(s.y >> 16) * RAND_OFFSET_SCALE;
    float o0 = (d & 1u) ? odd : even;
    float o1 = (d & 1u) ? even : odd;
    return make_float4(randWrap(o0 + (float)v0 * 2.3283064e-10f), randWrap(o1 + (float)v1 * 2.3283064e-10f),
                       randWrap(o0 + (float)v2 * 2.3283064e-10f), randWrap(o1 + (float)v3 * 2.3283064e-10f));
}

// --- correlated multi-jittered sampling ----------------------------------------
// The permutation and jitter hashes are the host samplers' (cmjPermute and
// cmjHash of Sampling/CmjHash.h).

// Samples per pattern: the grid size squared (at least 1).
GM_FUNC uint32_t randCmjCount(uint32_t grid) { return grid != 0u ? grid * grid : 1u; }

GM_FUNC void randomNextCmj(uint2* s, uint32_t grid)
{
    uint32_t n = randCmjCount(grid);
    uint32_t sample = ((*s).x & 0xFFFFu) + 1u;
    uint32_t start = (*s).y & 0xFFFFu;
    if (sample >= n)
    {
        sample = 0u;
        start = (start + 1u) & 0xFFFFu;
    }
    (*s).x = (start << 16) | sample;
    (*s).y = ((*s).y & 0xFFFF0000u) | start;
}

GM_FUNC void randomJumpCmj(uint2* s, uint32_t sample, uint32_t grid)
{
    uint32_t n = randCmjCount(grid);
    uint32_t start = (((*s).y >> 16) + sample / n) & 0xFFFFu;
    (*s).x = (start << 16) | (sample % n);
    (*s).y = ((*s).y & 0xFFFF0000u) | start;
    randomNextCmj(s, grid);
}

GM_FUNC float randomDrawCmj(uint2* s, uint32_t grid)
{
    uint32_t n = randCmjCount(grid);
    uint32_t sample = (*s).x & 0xFFFFu;
    uint32_t p = (*s).x >> 16;
    uint32_t index = cmjPermute(sample, n, p * 0x68bc21ebu);
    float jitter = cmjHash(sample, p * 0xa399d265u);
    (*s).x = sample | (((p + 1u) & 0xFFFFu) << 16);
    return randWrap((jitter + (float)index) / (float)n);
}

// --- the type the program is built for ------------------------------------------

// A state from a pixel's seed; seeds is the random-state buffer (which holds
// the Sobol' matrix from element param.x on).
GM_FUNC RandomState randomOpen(uint2 seed, RAND_GLOBAL const uint2* seeds, uint4 param)
{
    RandomState r;
    (void)seeds;
    r.m_seed = seed;
#ifdef TN_QMC
    r.m_matrix = (RAND_GLOBAL const uint32_t*)(seeds + param.x);
#else
    r.m_matrix = 0;
#endif
    r.m_grid = param.x;
    return r;
}

GM_FUNC uint2 randomSeed(const RandomState* r) { return r->m_seed; }

GM_FUNC float getRandom(RandomState* r)
{
#if defined(TN_QMC)
    return randomDrawSobol(&r->m_seed, r->m_matrix);
#elif defined(TN_CMJ)
    return randomDrawCmj(&r->m_seed, r->m_grid);
#else
    return randomDrawMwc(&r->m_seed);
#endif
}

// Steps past one number without drawing it: the state moves on as
// getRandom would move it.
GM_FUNC void randomSkip(RandomState* r)
{
#if defined(TN_QMC)
    (*r).m_seed.x = ((((*r).m_seed.x >> 16) + 1u) << 16) | ((*r).m_seed.x & 0xFFFFu);
#elif defined(TN_CMJ)
    (*r).m_seed.x = ((*r).m_seed.x & 0xFFFFu) | (((((*r).m_seed.x >> 16) + 1u) & 0xFFFFu) << 16);
#else
    (void)randomDrawMwc(&(*r).m_seed);
#endif
}

// The next four numbers getRandom would draw, in order (x first), without
// moving the state; randomAdvance then moves it past the ones taken. A
// kernel whose count of draws is known only after the first of them reads
// them all at once this way.
GM_FUNC float4 randomPeek4(const RandomState* r)
{
#if defined(TN_QMC)
    return randomPeek4Sobol(r->m_seed, r->m_matrix);
#else
    RandomState c = *r;
    float a = getRandom(&c);
    float b = getRandom(&c);
    float e = getRandom(&c);
    float f = getRandom(&c);
    return make_float4(a, b, e, f);
#endif
}

// Moves the state past n numbers, as n draws would.
GM_FUNC void randomAdvance(RandomState* r, uint32_t n)
{
#if defined(TN_QMC)
    (*r).m_seed.x = ((((*r).m_seed.x >> 16) + n) << 16) | ((*r).m_seed.x & 0xFFFFu);
#else
    for (uint32_t k = 0u; k < n; ++k) randomSkip(r);
#endif
}

// Two draws; the second is x, the first y.
GM_FUNC float2 getRandom2(RandomState* r)
{
#if defined(TN_QMC)
    const float2 ab = randomDraw2Sobol(&r->m_seed, r->m_matrix);
    float a = ab.x;
    float b = ab.y;
#else
    float a = getRandom(r);
    float b = getRandom(r);
#endif
    float2 v;
    v.x = b;
    v.y = a;
    return v;
}

// Moves a seed to the next sample.
GM_FUNC uint2 randomNextSample(uint2 seed, uint4 param)
{
    (void)param;
#if defined(TN_QMC)
    randomNextSobol(&seed);
#elif defined(TN_CMJ)
    randomNextCmj(&seed, param.x);
#else
    randomJumpMwc(&seed, 0u);
#endif
    return seed;
}

// Moves a seed to sample number `sample`.
GM_FUNC uint2 randomJumpToSample(uint2 seed, uint32_t sample, uint4 param)
{
    (void)sample;
    (void)param;
#if defined(TN_QMC)
    randomJumpSobol(&seed, sample);
#elif defined(TN_CMJ)
    randomJumpCmj(&seed, sample, param.x);
#else
    randomJumpMwc(&seed, sample);
#endif
    return seed;
}

GM_NS_END
TARNEL_NS_END

#ifdef __OPENCL_VERSION__
// Contraction stays off for the generators above only.
#pragma OPENCL FP_CONTRACT DEFAULT
#endif

#endif
