#include "Sampling/RandomNumberSobol.h"

#include "Sampling/SobolSequence.h"

#include <algorithm>
#include <bit>

namespace Tarnel
{
namespace
{
// The largest float below 1.
constexpr float kOneMinusUlp = 0x1.fffffep-1f;

// x in [0, 2) wrapped into [0, 1). Half of all draws wrap, and a branch on it
// would be mispredicted as often: the 1 is subtracted or not by a mask.
inline float sobolWrapped(float x)
{
    const uint32_t wraps = 0u - static_cast<uint32_t>(x >= 1.f);
    return x - std::bit_cast<float>(wraps & std::bit_cast<uint32_t>(1.f));
}
} // namespace

RandomNumberSobol::RandomNumberSobol(uint2 seed) { RandomNumberSobol::set(seed); }

void RandomNumberSobol::set(uint2 seed)
{
    m_state = seed.x;
    m_rotation = seed.y;
    jump(seed.x & 0xFFFFu);
}

void RandomNumberSobol::jump(unsigned index) { m_state = index & 0xFFFFu; }

void RandomNumberSobol::next() { m_state = ((m_state & 0xFFFFu) + 1) & 0xFFFFu; }

float RandomNumberSobol::next1d()
{
    const unsigned i = m_state & 0xFFFFu;
    // The counter reaches the dimension count only after the last dimension
    // (dimension 0 follows); the division is left for that case.
    const unsigned counter = m_state >> 16;
    const unsigned d = counter < SobolSequence::s_size ? counter : counter % SobolSequence::s_size;
    const uint32_t* row = SobolSequence::s_matrix.data() + d * SobolSequence::s_size;
    // The columns of the index's set bits, one step per set bit.
    uint32_t v = 0;
    for (uint32_t bits = i; bits; bits &= bits - 1)
        v ^= row[std::countr_zero(bits)];
    const float e = static_cast<float>(v) * 0x1p-32f;
    const unsigned r = (d & 1u) ? m_rotation >> 16 : m_rotation & 0xFFFFu;
    float x = sobolWrapped(static_cast<float>(r) * 1.5259022e-5f + e);
    // v close to 2^32 rounds e up to 1, which with the largest rotation makes
    // x exactly 2; keep the result below 1 all the same.
    x = std::min(x, kOneMinusUlp);
    m_state = ((d + 1) << 16) | i;
    return x;
}

float RandomNumberSobol::draw() { return next1d(); }

float2 RandomNumberSobol::draw2d()
{
    const float first = next1d();
    const float second = next1d();
    return {second, first};
}
} // namespace Tarnel
