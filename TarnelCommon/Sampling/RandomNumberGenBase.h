#pragma once

// Interface of the engine's sample generators. A generator is set per pixel
// from a seed, moved to a sample with jump() or next(), and hands out one
// number in [0, 1) per dimension that the renderer consumes.
#include "Math/VectorTypes.h"

namespace Tarnel
{
class RandomNumberGenBase
{
public:
    virtual ~RandomNumberGenBase() = default;

    // Advances to the next sample.
    virtual void next() = 0;
    // Starts a new sequence from a seed.
    virtual void set(uint2 seed) = 0;
    // Moves to a sample index.
    virtual void jump(unsigned index) = 0;
    // The next dimension of the current sample, in [0, 1).
    virtual float draw() = 0;
    // The next two dimensions; by default two draw() calls, the second one
    // returned as x and the first as y.
    virtual float2 draw2d();
};
} // namespace Tarnel
