/*
 * Draws directions about a normal in proportion to their cosine by lifting uniform points of the
 * unit disc onto the hemisphere, and gives the density that goes with them.
 */
#include "Light/EnvLightBase.h"

#include "Sampling/RandomNumberGenBase.h"

#include <cmath>

namespace Tarnel
{
float4 EnvLightBase::sampleCosineHemisphere(const float4& n, RandomNumberGenBase& rng)
{
    float4 t1, t2;
    makeFrame(n, t1, t2);
    const float2 u = rng.draw2d();
    // For u.x = 0.25 the point lies at radius 0.5 and is lifted to height sqrt(0.75), about 0.866.
    const float radius = std::sqrt(u.x);
    const float phi = kTwoPi * u.y;
    const float a = radius * std::cos(phi);
    const float b = radius * std::sin(phi);
    // 1 - a^2 - b^2 may round a hair below zero at the rim.
    const float h = std::sqrt(std::fmax(0.f, 1.f - a * a - b * b));
    return normalize3(n * h + t1 * a + t2 * b);
}

float EnvLightBase::cosineHemispherePdf(const float4& n, const float4& direction)
{
    return std::fabs(dot3(direction, n)) / kPi;
}
} // namespace Tarnel
