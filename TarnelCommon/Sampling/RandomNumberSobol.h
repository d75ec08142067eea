#pragma once

// The Sobol' sequence with a per-pixel Cranley-Patterson rotation. The state
// keeps the sample index in its low 16 bits and the dimension counter in its
// high 16 bits; the rotation's low half shifts even dimensions, its high half
// odd dimensions.
#include "Sampling/RandomNumberGenBase.h"

#include <cstdint>

namespace Tarnel
{
class RandomNumberSobol : public RandomNumberGenBase
{
public:
    explicit RandomNumberSobol(uint2 seed);

    void next() override;
    void set(uint2 seed) override;
    void jump(unsigned index) override;
    float draw() override;
    // The same two draws as the base class, without a virtual call each.
    float2 draw2d() override;

private:
    // The body of draw, inlined into both draws.
    [[gnu::always_inline]] inline float next1d();

    uint32_t m_state = 0;
    uint32_t m_rotation = 0;
};
} // namespace Tarnel
