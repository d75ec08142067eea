#pragma once

// Correlated multi-jittered sampling: m x m strata per pattern (N = m * m
// samples). The state keeps the sample index s within the pattern in its low
// 16 bits and the pattern index p, which doubles as the dimension counter, in
// its high 16 bits. Every draw uses the pattern p scrambled by its own hash
// and advances p, so successive samples s = 0 ... N - 1 at one p form one
// stratified pattern and every dimension pair gets a different one.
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
    uint32_t m_state = 0;
    uint32_t m_seedBase = 0;
    uint32_t m_m = 1;
};
} // namespace Tarnel
