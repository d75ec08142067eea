#pragma once

// Medium steps of the CPU path tracer: the free-flight rule of a
// homogeneous medium (one colour channel picked per segment, the weight
// taken over the three channels' mixture so the estimate follows
// Beer-Lambert in every channel) and Henyey-Greenstein direction sampling
// at a scatter point.
#include "Math/VectorTypes.h"

namespace Tarnel
{
class RandomNumberGenBase;

namespace RtEmbreePtImpl
{
struct MediumStep
{
    bool m_scatter = false;
    // Distance of the scatter point (the segment's end without a scatter).
    float m_distance = 0.f;
    // Path weight of the segment, w 1.
    float4 m_weight = {1.f, 1.f, 1.f, 1.f};
};

// One segment of length tHit through a homogeneous medium. A medium that
// scatters at most once per visit (singleScatter) and has scattered already
// (scatterCount > 0) only attenuates. Draws one number for the channel and,
// when a distance is sampled, one for it.
MediumStep homogeneousStep(const float4& sigmaS, const float4& sigmaA, float tHit, int scatterCount,
                           bool singleScatter, RandomNumberGenBase& generator);

struct PhaseSample
{
    float4 m_direction;
    // Density of the direction, which is also the path weight factor.
    float m_density;
};

// A direction about w (the incoming direction, unit) from the
// Henyey-Greenstein phase function of asymmetry g (clamped to
// [-0.999, 0.999]), from one draw2d.
PhaseSample sampleHenyeyGreenstein(const float4& w, float g, RandomNumberGenBase& generator);
} // namespace RtEmbreePtImpl
} // namespace Tarnel
