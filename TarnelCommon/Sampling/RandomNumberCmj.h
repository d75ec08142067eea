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
    const uint32_t sx = permuteMask<m - 1u>(col, p * 0xa511e9b3u);
    const uint32_t sy = permuteMask<m - 1u>(row, p * 0x63d83595u);
    const float jx = cmjHash(sp, p * 0xa399d265u);
    const float jy = cmjHash(sp, p * 0x711ad6a5u);
    float x = ((jx + static_cast<float>(sy)) * invM + static_cast<float>(col)) * invM;
    float y = ((jy + static_cast<float>(sx)) * invM + static_cast<float>(row)) * invM;
    if (x >= 1.f) x -= 1.f;
    if (y >= 1.f) y -= 1.f;
    return {x, y};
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
} // namespace Tarnel
