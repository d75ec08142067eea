#pragma once

// Correlated multi-jittered sampling: m x m strata per pattern (N = m * m
// samples). The state keeps the sample index s within the pattern in its low
// 16 bits and the pattern index p, which doubles as the dimension counter, in
// its high 16 bits. Every draw uses the pattern p scrambled by its own hash
// and advances p, so successive samples s = 0 ... N - 1 at one p form one
// stratified pattern and every dimension pair gets a different one.
#include "Sampling/CmjHash.h"
#include "Sampling/RandomNumberGenBase.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarnel
{
class RandomNumberCmj final : public RandomNumberGenBase
{
public:
    // m is the number of strata per axis, 1 ... 256 (N must fit the 16-bit
    // sample index); other values fail through the assertion path (code 4).
    RandomNumberCmj(uint2 seed, unsigned m);

    void next() override;
    void set(uint2 seed) override;
    void jump(unsigned index) override;
    uint2 getSeed() const;

    // The draws of the base class, inline where the generator's type is
    // known (the path tracers' loops): the path tracers' 8 strata are drawn
    // in line, other counts by the out-of-line draw. The numbers are the
    // same either way.
    [[gnu::always_inline]] inline float draw();
    [[gnu::always_inline]] inline float2 draw2d();
    // Moves past count dimensions without their numbers: the state that as
    // many draw() or draw2d() calls leave (each steps the pattern index by
    // one, wrapping at 2^16, and keeps the sample index).
    void skip(uint32_t count) { m_state += count << 16; }
    // The numbers draw() and draw2d() give after `ahead` other draws, the
    // state left as it is.
    [[gnu::always_inline]] inline float drawAhead(uint32_t ahead) const;
    [[gnu::always_inline]] inline float2 draw2dAhead(uint32_t ahead) const;

    // The hash-based permutation of [0, l) selected by p, and the random float
    // in [0, 1) of index i under the scramble p.
    static unsigned permute(unsigned i, unsigned l, unsigned p);
    static float randfloat(unsigned i, unsigned p);

    static constexpr unsigned s_maxStrata = 256;

protected:
    // One number of pattern p, or one point of its 2-D pattern.
    float drawNext() override;
    float2 drawNext2d() override;

private:
    // The strata count drawn in line.
    static constexpr unsigned s_inlineStrata = 8;

    // cmjPermute for a power-of-two length W + 1 below 2^11: cmjPermute's
    // steps with the masks folded, no cycle walking (the masked value never
    // reaches the length) and the two multiplications that meet without a
    // step between them (the shift by 11 of a value below 2^11 is 0) done as
    // one, by the product of their factors.
    template <uint32_t W>
    [[gnu::always_inline]] static inline uint32_t permuteMask(uint32_t i, uint32_t p);
    // The draws of 8 x 8 strata at sample s of pattern p.
    [[gnu::always_inline]] static inline float draw8(uint32_t s, uint32_t p);
    [[gnu::always_inline]] static inline float2 draw8x2(uint32_t s, uint32_t p);

    uint32_t m_state = 0;
    uint32_t m_seedBase = 0;
    uint32_t m_m = 1;
};

template <uint32_t W>
uint32_t RandomNumberCmj::permuteMask(uint32_t i, uint32_t p)
{
    static_assert(W != 0u && (W & (W + 1u)) == 0u && W < 0x800u, "a power of two below 2^11, less one");
    i ^= p;
    i *= 0xe170893du;
    i ^= p >> 16;
    i ^= (i & W) >> 4;
    i ^= p >> 8;
    i *= 0x0929eb3fu;
    i ^= p >> 23;
    i ^= (i & W) >> 1;
    i *= (1u | (p >> 27)) * (0x6935fa69u * 0x74dcb303u);
    i ^= (i & W) >> 2;
    i *= 0x9e501cc3u;
    i ^= (i & W) >> 2;
    i *= 0xc860a3dfu;
    i &= W;
    i ^= i >> 5;
    return (i + p) & W;
}

float RandomNumberCmj::draw8(uint32_t s, uint32_t p)
{
    constexpr uint32_t n = s_inlineStrata * s_inlineStrata;
    const uint32_t index = permuteMask<n - 1u>(s, p * 0x68bc21ebu);
    const float jitter = cmjHash(s, p * 0xa399d265u);
    // Over a power of two: the multiplication gives the division's float.
    float x = (jitter + static_cast<float>(index)) * (1.f / static_cast<float>(n));
    if (x >= 1.f) x -= 1.f;
    return x;
}

float2 RandomNumberCmj::draw8x2(uint32_t s, uint32_t p)
{
    constexpr uint32_t m = s_inlineStrata;
    constexpr float invM = 1.f / static_cast<float>(m);
    const uint32_t sp = permuteMask<m * m - 1u>(s, p * 0x51633e2du);
    const uint32_t col = sp & (m - 1u);
    const uint32_t row = sp / m;
#if defined(__SSE2__)
    // The two permutations of the strata (x in lane 0, y in lane 2) and the
    // two jitters in 32-bit lanes, step for step as the scalar text below:
    // the multiplications of lanes 0 and 2 keep the low word of their
    // 64-bit products, the other lanes are never read; the masks are those
    // of m - 1, with the steps they clear left out (permuteMask). The jitter
    // word becomes a float from its two 16-bit halves (both exact, their sum
    // rounded once as the scalar conversion rounds).
    static_assert(m <= 16u, "the steps left out are those that strata of 16 or fewer clear");
    const __m128i vp = _mm_set1_epi32(static_cast<int>(p));
    const __m128i mask = _mm_set1_epi32(static_cast<int>(m - 1u));
    const __m128i one = _mm_set1_epi32(1);
    const auto factor = [](uint32_t k) { return _mm_set1_epi32(static_cast<int>(k)); };
    const auto lanes = [](uint32_t a, uint32_t b)
    { return _mm_setr_epi32(static_cast<int>(a), 0, static_cast<int>(b), 0); };
    const __m128i pp = _mm_mul_epu32(vp, lanes(0xa511e9b3u, 0x63d83595u));
    const __m128i strata =
        _mm_unpacklo_epi64(_mm_cvtsi32_si128(static_cast<int>(col)), _mm_cvtsi32_si128(static_cast<int>(row)));
    __m128i i = _mm_xor_si128(strata, pp);
    i = _mm_mul_epu32(i, factor(0xe170893du));
    i = _mm_xor_si128(i, _mm_xor_si128(_mm_srli_epi32(pp, 16), _mm_srli_epi32(pp, 8)));
    i = _mm_mul_epu32(i, factor(0x0929eb3fu));
    i = _mm_xor_si128(i, _mm_srli_epi32(pp, 23));
    i = _mm_xor_si128(i, _mm_srli_epi32(_mm_and_si128(i, mask), 1));
    const __m128i odd = _mm_or_si128(_mm_srli_epi32(pp, 27), one);
    i = _mm_mul_epu32(i, _mm_mul_epu32(odd, factor(0x6935fa69u * 0x74dcb303u)));
    i = _mm_xor_si128(i, _mm_srli_epi32(_mm_and_si128(i, mask), 2));
    i = _mm_mul_epu32(i, factor(0x9e501cc3u));
    i = _mm_xor_si128(i, _mm_srli_epi32(_mm_and_si128(i, mask), 2));
    i = _mm_mul_epu32(i, factor(0xc860a3dfu));
    const __m128i permuted = _mm_and_si128(_mm_add_epi32(_mm_and_si128(i, mask), pp), mask);

    const __m128i hp = _mm_mul_epu32(vp, lanes(0xa399d265u, 0x711ad6a5u));
    __m128i h = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(sp)), hp);
    h = _mm_xor_si128(h, _mm_srli_epi32(h, 17));
    h = _mm_xor_si128(h, _mm_srli_epi32(h, 10));
    h = _mm_mul_epu32(h, factor(0xb36534e5u));
    h = _mm_xor_si128(h, _mm_srli_epi32(h, 12));
    h = _mm_xor_si128(h, _mm_srli_epi32(h, 21));
    h = _mm_mul_epu32(h, factor(0x93fc4795u));
    h = _mm_xor_si128(h, factor(0xdf6e307fu));
    h = _mm_xor_si128(h, _mm_srli_epi32(h, 17));
    h = _mm_mul_epu32(h, _mm_or_si128(_mm_srli_epi32(hp, 18), one));
    const __m128 word = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(h, 16)), _mm_set1_ps(65536.f)),
                                   _mm_cvtepi32_ps(_mm_and_si128(h, _mm_set1_epi32(0xFFFF))));
    const __m128 jitter = _mm_mul_ps(word, _mm_set1_ps(1.f / 4294967808.0f));
    // x is jittered within the stratum column by y's permutation, y by x's.
    const __m128 swapped = _mm_cvtepi32_ps(_mm_shuffle_epi32(permuted, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128 over = _mm_set1_ps(invM);
    __m128 v = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(jitter, swapped), over), _mm_cvtepi32_ps(strata)), over);
    const __m128 unit = _mm_set1_ps(1.f);
    v = _mm_sub_ps(v, _mm_and_ps(_mm_cmpge_ps(v, unit), unit));
    return {_mm_cvtss_f32(v), _mm_cvtss_f32(_mm_movehl_ps(v, v))};
#else
    const uint32_t sx = permuteMask<m - 1u>(col, p * 0xa511e9b3u);
    const uint32_t sy = permuteMask<m - 1u>(row, p * 0x63d83595u);
    const float jx = cmjHash(sp, p * 0xa399d265u);
    const float jy = cmjHash(sp, p * 0x711ad6a5u);
    float x = ((jx + static_cast<float>(sy)) * invM + static_cast<float>(col)) * invM;
    float y = ((jy + static_cast<float>(sx)) * invM + static_cast<float>(row)) * invM;
    if (x >= 1.f) x -= 1.f;
    if (y >= 1.f) y -= 1.f;
    return {x, y};
#endif
}

float RandomNumberCmj::draw()
{
    if (m_m != s_inlineStrata) return drawNext();
    const uint32_t s = m_state & 0xFFFFu;
    const uint32_t p = m_state >> 16;
    m_state = s | ((p + 1u) << 16);
    return draw8(s, p);
}

float2 RandomNumberCmj::draw2d()
{
    if (m_m != s_inlineStrata) return drawNext2d();
    const uint32_t s = m_state & 0xFFFFu;
    const uint32_t p = m_state >> 16;
    m_state = s | ((p + 1u) << 16);
    return draw8x2(s, p);
}

float RandomNumberCmj::drawAhead(uint32_t ahead) const
{
    if (m_m != s_inlineStrata)
    {
        RandomNumberCmj g = *this;
        g.skip(ahead);
        return g.drawNext();
    }
    const uint32_t at = m_state + (ahead << 16);
    return draw8(at & 0xFFFFu, at >> 16);
}

float2 RandomNumberCmj::draw2dAhead(uint32_t ahead) const
{
    if (m_m != s_inlineStrata)
    {
        RandomNumberCmj g = *this;
        g.skip(ahead);
        return g.drawNext2d();
    }
    const uint32_t at = m_state + (ahead << 16);
    return draw8x2(at & 0xFFFFu, at >> 16);
}
} // namespace Tarnel
