#include "Sampling/RandomNumberCmj.h"

#include "Sampling/CmjHash.h"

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
// The draws of a stratum count known when compiling (M per axis, N = M * M):
// the permutations' masks are constants, and for a power of two the
// divisions are multiplications by the reciprocal (the same floats). The
// numbers are those of the general form below for m = M.
template <unsigned M>
inline float cmjDraw1(unsigned s, unsigned p)
{
    constexpr unsigned n = M * M;
    const unsigned index = cmjPermute(s, n, p * 0x68bc21ebu);
    const float jitter = cmjHash(s, p * 0xa399d265u);
    float x = (jitter + static_cast<float>(index)) / static_cast<float>(n);
    if (x >= 1.f) x -= 1.f;
    return x;
}

template <unsigned M>
inline float2 cmjDraw2(unsigned s, unsigned p)
{
    constexpr unsigned n = M * M;
    constexpr float m = static_cast<float>(M);
    const unsigned sp = cmjPermute(s, n, p * 0x51633e2du);
    const unsigned col = sp % M, row = sp / M;
    const unsigned sx = cmjPermute(col, M, p * 0xa511e9b3u);
    const unsigned sy = cmjPermute(row, M, p * 0x63d83595u);
    const float jx = cmjHash(sp, p * 0xa399d265u);
    const float jy = cmjHash(sp, p * 0x711ad6a5u);
    float x = ((jx + static_cast<float>(sy)) / m + static_cast<float>(col)) / m;
    float y = ((jy + static_cast<float>(sx)) / m + static_cast<float>(row)) / m;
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
    // The path tracers' 8 x 8 strata.
    if (m_m == 8u) return cmjDraw1<8>(s, p);
    const unsigned n = m_m * m_m;
    const unsigned index = permute(s, n, p * 0x68bc21ebu);
    const float jitter = randfloat(s, p * 0xa399d265u);
    float x = (jitter + static_cast<float>(index)) / static_cast<float>(n);
    if (x >= 1.f) x -= 1.f;
    return x;
}

float2 RandomNumberCmj::drawNext2d()
{
    const unsigned s = m_state & 0xFFFFu;
    const unsigned p = m_state >> 16;
    m_state = s | ((p + 1) << 16);
    if (m_m == 8u) return cmjDraw2<8>(s, p);
    const unsigned n = m_m * m_m;
    const float m = static_cast<float>(m_m);

    const unsigned sp = permute(s, n, p * 0x51633e2du);
    // A power-of-two stratum count splits the index with a mask and a shift
    // instead of two divisions.
    const bool powerOfTwo = (m_m & (m_m - 1u)) == 0u;
    const unsigned col = powerOfTwo ? sp & (m_m - 1u) : sp % m_m;
    const unsigned row = powerOfTwo ? sp >> __builtin_ctz(m_m) : sp / m_m;
    const unsigned sx = permute(col, m_m, p * 0xa511e9b3u);
    const unsigned sy = permute(row, m_m, p * 0x63d83595u);
    const float jx = randfloat(sp, p * 0xa399d265u);
    const float jy = randfloat(sp, p * 0x711ad6a5u);

    // Dividing by a power of two and multiplying by its reciprocal give the
    // same float.
    const float invM = 1.f / m;
    const auto over = [&](float v) { return powerOfTwo ? v * invM : v / m; };
    float x = over(over(jx + static_cast<float>(sy)) + static_cast<float>(col));
    float y = over(over(jy + static_cast<float>(sx)) + static_cast<float>(row));
    if (x >= 1.f) x -= 1.f;
    if (y >= 1.f) y -= 1.f;
    return {x, y};
}

uint2 RandomNumberCmj::getSeed() const { return {m_state, m_seedBase}; }
} // namespace Tarnel
