#include "Sampling/RandomNumberCmj.h"

#include "Base/Error.h"

namespace Tarnel
{
RandomNumberCmj::RandomNumberCmj(uint2 seed, unsigned m)
{
    // N = m * m samples must be countable by the 16-bit sample index, and
    // m = 0 would leave no pattern to draw from.
    TN_ASSERT(m >= 1 && m <= s_maxStrata, "strata per axis out of range", 4);
    m_m = m;
    RandomNumberCmj::set(seed);
}

unsigned RandomNumberCmj::permute(unsigned i, unsigned l, unsigned p)
{
    return cmjPermute(i, l, p);
}

float RandomNumberCmj::randfloat(unsigned i, unsigned p)
{
    return cmjHash(i, p);
}

void RandomNumberCmj::set(uint2 seed)
{
    m_state = seed.x;
    m_seedBase = seed.y;
    jump(seed.x & 0xFFFFu);
}

void RandomNumberCmj::jump(unsigned index)
{
    const unsigned n = m_m * m_m;
    m_state = (index % n) | ((m_seedBase + index / n) << 16);
    next();
}

void RandomNumberCmj::next()
{
    const unsigned n = m_m * m_m;
    const unsigned s = (m_state & 0xFFFFu) + 1;
    const unsigned p = m_state >> 16;
    if (s < n)
        m_state = s | (p << 16);
    else
        m_state = (s % n) | (((p + 1) & 0xFFFFu) << 16);
}

namespace
{
// The draws of m strata per axis (N = m * m samples) other than the inline
// 8: for a power of two the index splits with a mask and a shift and the
// divisions are multiplications by the reciprocal, which give the same floats.
float cmjDraw1(unsigned s, unsigned p, unsigned m)
{
    const unsigned n = m * m;
    const unsigned index = cmjPermute(s, n, p * 0x68bc21ebu);
    const float jitter = cmjHash(s, p * 0xa399d265u);
    float x = (jitter + static_cast<float>(index)) / static_cast<float>(n);
    if (x >= 1.f) x -= 1.f;
    return x;
}

float2 cmjDraw2(unsigned s, unsigned p, unsigned m)
{
    const unsigned n = m * m;
    const float fm = static_cast<float>(m);
    const unsigned sp = cmjPermute(s, n, p * 0x51633e2du);
    const bool powerOfTwo = (m & (m - 1u)) == 0u;
    const unsigned col = powerOfTwo ? sp & (m - 1u) : sp % m;
    const unsigned row = powerOfTwo ? sp >> __builtin_ctz(m) : sp / m;
    const unsigned sx = cmjPermute(col, m, p * 0xa511e9b3u);
    const unsigned sy = cmjPermute(row, m, p * 0x63d83595u);
    const float jx = cmjHash(sp, p * 0xa399d265u);
    const float jy = cmjHash(sp, p * 0x711ad6a5u);
    const float invM = 1.f / fm;
    const auto over = [&](float v) { return powerOfTwo ? v * invM : v / fm; };
    float x = over(over(jx + static_cast<float>(sy)) + static_cast<float>(col));
    float y = over(over(jy + static_cast<float>(sx)) + static_cast<float>(row));
    if (x >= 1.f) x -= 1.f;
    if (y >= 1.f) y -= 1.f;
    return {x, y};
}
} // namespace

float RandomNumberCmj::drawNext()
{
    const unsigned s = m_state & 0xFFFFu;
    const unsigned p = m_state >> 16;
    m_state = s | ((p + 1) << 16);
    return m_m == s_inlineStrata ? draw8(s, p) : cmjDraw1(s, p, m_m);
}

float2 RandomNumberCmj::drawNext2d()
{
    const unsigned s = m_state & 0xFFFFu;
    const unsigned p = m_state >> 16;
    m_state = s | ((p + 1) << 16);
    return m_m == s_inlineStrata ? draw8x2(s, p) : cmjDraw2(s, p, m_m);
}

uint2 RandomNumberCmj::getSeed() const { return {m_state, m_seedBase}; }
} // namespace Tarnel
