#pragma once

// A small multiply-with-carry generator: two 16-bit lag-1 states (x and y)
// whose combination gives one uniform float in [0, 1) per draw. It has no
// sequence to step through: next does nothing, and jump scrambles both lanes
// with the sample number so that every pass draws other numbers. The lanes
// of different pixels must differ (see RtEmbree::resize).
#include <Sampling/RandomNumberGenBase.h>

namespace Tarnel
{
class RandomNumberGenRNG final : public RandomNumberGenBase
{
public:
    RandomNumberGenRNG() = default;
    explicit RandomNumberGenRNG(uint2 seed) : m_seed(seed) {}

    void next() override {}
    void set(uint2 seed) override { m_seed = seed; }
    void jump(unsigned sample) override;

    uint2 m_seed = {0u, 0u};

protected:
    // x = 36969 (x & 0xFFFF) + (x >> 16), y = 18000 (y & 0xFFFF) + (y >> 16);
    // the 32-bit value (x << 16) + y maps to (v + 1) / (2^32 + 2) in double,
    // rounded to float; a result that rounds up to 1 wraps to 0.
    float drawNext() override;
};
} // namespace Tarnel
