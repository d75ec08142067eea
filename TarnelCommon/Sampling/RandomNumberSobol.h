#pragma once

// The Sobol' sequence with a per-pixel Cranley-Patterson rotation. The state
// keeps the sample index in its low 16 bits and the dimension counter in its
// high 16 bits; the rotation's low half shifts even dimensions, its high half
// odd dimensions.
#include "Sampling/RandomNumberGenBase.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarnel
{
class RandomNumberSobol final : public RandomNumberGenBase
{
public:
    // Inline: the path tracer makes one generator per sample.
    explicit RandomNumberSobol(uint2 seed) : RandomNumberGenBase(InlineSobol{}) { RandomNumberSobol::set(seed); }

    void next() override { m_state = ((m_state & 0xFFFFu) + 1) & 0xFFFFu; }
    void set(uint2 seed) override
    {
        m_state = seed.x;
        m_shift[0] = static_cast<float>(seed.y & 0xFFFFu) * 1.5259022e-5f;
        m_shift[1] = static_cast<float>(seed.y >> 16) * 1.5259022e-5f;
        RandomNumberSobol::jump(seed.x & 0xFFFFu);
    }
    void jump(unsigned index) override { m_state = index & 0xFFFFu; }

    // The number of the current dimension, which then advances; what draw()
    // and draw2d() of the base class run inline.
    [[gnu::always_inline]] inline float next1d();
    // Two dimensions d, d + 1 (the second returned as x), read from the
    // state at once.
    [[gnu::always_inline]] inline float2 next2d();

    // Dimensions of the table below: the sequence's dimension count, and
    // the two bytes of the 16-bit sample index.
    static constexpr unsigned s_dims = 52;
    static constexpr unsigned s_byteValues = 256;
    // For dimension d, byte b (0 low, 1 high) of the index and a value k of
    // that byte, entry (d * 2 + b) * 256 + k holds the XOR of the generator
    // matrix columns of k's set bits (bits 8 b ... 8 b + 7 of the index).
    // A draw XORs two entries instead of one column per set bit.
    static const std::array<uint32_t, s_dims * 2 * s_byteValues> s_byteColumns;

protected:
    float drawNext() override { return next1d(); }

private:
    // The number of dimension d at sample i (both in range), rotated by the
    // shift and wrapped into [0, 1).
    [[gnu::always_inline]] static inline float value(unsigned i, unsigned d, float shift);
    // The table word v of a draw over 2^32, rotated and wrapped as value() says.
    [[gnu::always_inline]] static inline float finish(uint32_t v, float shift);

    uint32_t m_state = 0;
    // The rotation of even (0) and odd (1) dimensions: a 16-bit half of the
    // seed's rotation word times 1.5259022e-5.
    float m_shift[2] = {0.f, 0.f};
};

float RandomNumberSobol::value(unsigned i, unsigned d, float shift)
{
    const uint32_t* table = s_byteColumns.data() + d * (2 * s_byteValues);
    return finish(table[i & 0xFFu] ^ table[s_byteValues + (i >> 8)], shift);
}

float RandomNumberSobol::finish(uint32_t v, float shift)
{
    const float e = static_cast<float>(v) * 0x1p-32f;
    float x = shift + e;
    // x in [0, 2) wrapped into [0, 1). Half of all draws wrap, and a branch
    // on it would be mispredicted as often: the 1 is subtracted or not by a
    // mask.
    const uint32_t wraps = 0u - static_cast<uint32_t>(x >= 1.f);
    x -= std::bit_cast<float>(wraps & std::bit_cast<uint32_t>(1.f));
    // v close to 2^32 rounds e up to 1, which with the largest rotation makes
    // x exactly 2 (1 after the wrap); keep the result below 1 all the same.
    return std::min(x, 0x1.fffffep-1f);
}

float RandomNumberSobol::next1d()
{
    const unsigned i = m_state & 0xFFFFu;
    // The counter reaches the dimension count only after the last dimension
    // (dimension 0 follows); the division is left for that case.
    const unsigned counter = m_state >> 16;
    const unsigned d = counter < s_dims ? counter : counter % s_dims;
    const float x = value(i, d, m_shift[d & 1u]);
    m_state = ((d + 1) << 16) | i;
    return x;
}

float2 RandomNumberSobol::next2d()
{
    const unsigned i = m_state & 0xFFFFu;
    const unsigned counter = m_state >> 16;
    const unsigned d = counter < s_dims ? counter : counter % s_dims;
    // The dimension count is even: d + 1 (after the wrap) has the other
    // parity and takes the other shift.
    const unsigned e = d + 1 < s_dims ? d + 1 : 0;
    m_state = ((e + 1) << 16) | i;
    const uint32_t* rowD = s_byteColumns.data() + d * (2 * s_byteValues);
    const uint32_t* rowE = s_byteColumns.data() + e * (2 * s_byteValues);
    const uint32_t vd = rowD[i & 0xFFu] ^ rowD[s_byteValues + (i >> 8)];
    const uint32_t ve = rowE[i & 0xFFu] ^ rowE[s_byteValues + (i >> 8)];
#if defined(__SSE2__)
    // value() of both dimensions in the lanes {e, d}, step for step: the
    // 32-bit word as float from its two 16-bit halves (both exact, and their
    // sum rounded once, as the scalar conversion rounds), the same scaling,
    // rotation, wrap and bound.
    const __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(ve)), _mm_cvtsi32_si128(static_cast<int>(vd)));
    const __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(v, 16)), _mm_set1_ps(65536.f));
    const __m128 low = _mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(0xFFFF)));
    const __m128 ev = _mm_mul_ps(_mm_add_ps(high, low), _mm_set1_ps(0x1p-32f));
    const __m128 shift = _mm_unpacklo_ps(_mm_load_ss(&m_shift[(d & 1u) ^ 1u]), _mm_load_ss(&m_shift[d & 1u]));
    __m128 x = _mm_add_ps(shift, ev);
    const __m128 one = _mm_set1_ps(1.f);
    x = _mm_sub_ps(x, _mm_and_ps(_mm_cmpge_ps(x, one), one));
    x = _mm_min_ps(_mm_set1_ps(0x1.fffffep-1f), x);
    // Both lanes taken from the register: a store of the pair would make
    // the caller's first read wait on it.
    return {_mm_cvtss_f32(x), _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)))};
#else
    const float first = finish(vd, m_shift[d & 1u]);
    const float second = finish(ve, m_shift[(d & 1u) ^ 1u]);
    return {second, first};
#endif
}

float RandomNumberGenBase::draw()
{
    if (m_inlineSobol) return static_cast<RandomNumberSobol*>(this)->next1d();
    return drawNext();
}

float2 RandomNumberGenBase::draw2d()
{
    if (m_inlineSobol) return static_cast<RandomNumberSobol*>(this)->next2d();
    return drawNext2d();
}
} // namespace Tarnel
