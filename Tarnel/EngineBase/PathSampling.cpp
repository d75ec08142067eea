/*
 * Gives the header's inline cosine sampler an out-of-line entry point.
 */
#include "EngineBase/PathSampling.h"

namespace Tarnel
{
float4 getRandomHemiSphericalCosWeighted(const float4& n, RandomNumberGenBase* generator)
{
    return sampleCosineHemisphere(n, generator);
}
} // namespace Tarnel
