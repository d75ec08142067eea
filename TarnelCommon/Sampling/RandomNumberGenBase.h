#pragma once

// Interface of the engine's sample generators. A generator is set per pixel
// from a seed, moved to a sample with jump() or next(), and hands out one
// number in [0, 1) per dimension that the renderer consumes.
//
// draw() and draw2d() are not virtual: they sit on the path tracer's hot path,
// where the Sobol' sequence (the default sampler) draws inline at the call
// site. Every other generator supplies its numbers through drawNext() and,
// where it pairs dimensions its own way, drawNext2d().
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
    inline float draw();
    // The next two dimensions; unless the generator pairs them its own way,
    // two draws, the second one returned as x and the first as y.
    inline float2 draw2d();

protected:
    RandomNumberGenBase() = default;
    RandomNumberGenBase(const RandomNumberGenBase&) = default;
    RandomNumberGenBase& operator=(const RandomNumberGenBase&) = default;

    // One number of a generator without an inline draw.
    virtual float drawNext() = 0;
    // Two numbers; by default two drawNext() calls, the second as x.
    virtual float2 drawNext2d();

private:
    friend class RandomNumberSobol;
    // The Sobol' generator's own constructor: the inline draws cast to it.
    struct InlineSobol
    {
    };
    explicit RandomNumberGenBase(InlineSobol) : m_inlineSobol(true) {}

    bool m_inlineSobol = false;
};
} // namespace Tarnel

// The inline draws need the Sobol' generator's definition, which in turn
// needs this class: it defines RandomNumberGenBase::draw and draw2d at its end.
#include "Sampling/RandomNumberSobol.h"
