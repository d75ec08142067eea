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

namespace Tarnel
{
class RandomNumberSobol final : public RandomNumberGenBase
{
public:
    explicit RandomNumberSobol(uint2 seed);

    void next() override;
    void set(uint2 seed) override;
    void jump(unsigned index) override;

    // The number of the current dimension, which then advances; what draw()
    // and draw2d() of the base class run inline.
    [[gnu::always_inline]] inline float next1d();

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
    uint32_t m_state = 0;
    uint32_t m_rotation = 0;
};

float RandomNumberSobol::next1d()
{
    const unsigned i = m_state & 0xFFFFu;
    // The counter reaches the dimension count only after the last dimension
    // (dimension 0 follows); the division is left for that case.
    const unsigned counter = m_state >> 16;
    const unsigned d = counter < s_dims ? counter : counter % s_dims;
    const uint32_t* table = s_byteColumns.data() + d * (2 * s_byteValues);
    const uint32_t v = table[i & 0xFFu] ^ table[s_byteValues + (i >> 8)];
    const float e = static_cast<float>(v) * 0x1p-32f;
    const unsigned r = (d & 1u) ? m_rotation >> 16 : m_rotation & 0xFFFFu;
    float x = static_cast<float>(r) * 1.5259022e-5f + e;
    // x in [0, 2) wrapped into [0, 1). Half of all draws wrap, and a branch
    // on it would be mispredicted as often: the 1 is subtracted or not by a
    // mask.
    const uint32_t wraps = 0u - static_cast<uint32_t>(x >= 1.f);
    x -= std::bit_cast<float>(wraps & std::bit_cast<uint32_t>(1.f));
    // v close to 2^32 rounds e up to 1, which with the largest rotation makes
    // x exactly 2 (1 after the wrap); keep the result below 1 all the same.
    x = std::min(x, 0x1.fffffep-1f);
    m_state = ((d + 1) << 16) | i;
    return x;
}

float RandomNumberGenBase::draw()
{
    if (m_inlineSobol) return static_cast<RandomNumberSobol*>(this)->next1d();
    return drawNext();
}

float2 RandomNumberGenBase::draw2d()
{
    if (m_inlineSobol)
    {
        RandomNumberSobol* sobol = static_cast<RandomNumberSobol*>(this);
        const float first = sobol->next1d();
        const float second = sobol->next1d();
        return {second, first};
    }
    return drawNext2d();
}
} // namespace Tarnel
