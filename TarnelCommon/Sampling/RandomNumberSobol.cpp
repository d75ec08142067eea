#include "Sampling/RandomNumberSobol.h"

#include "Sampling/SobolSequence.h"

#include <algorithm>

namespace Tarnel
{
namespace
{
// The largest float below 1.
constexpr float kOneMinusUlp = 0x1.fffffep-1f;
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
    const unsigned d = (m_state >> 16) % SobolSequence::s_size;
    const uint32_t* row = SobolSequence::s_matrix.data() + d * SobolSequence::s_size;
    // The columns of the index's set bits, selected without a branch per bit.
    uint32_t v = 0;
    for (unsigned bits = i, k = 0; bits; bits >>= 1, ++k)
        v ^= row[k] & (0u - (bits & 1u));
    const float e = static_cast<float>(v) * 0x1p-32f;
    const unsigned r = (d & 1u) ? m_rotation >> 16 : m_rotation & 0xFFFFu;
    float x = static_cast<float>(r) * 1.5259022e-5f + e;
    // Half of all draws wrap: a select rather than a branch.
    x -= x >= 1.f ? 1.f : 0.f;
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
