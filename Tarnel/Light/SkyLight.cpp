/*
 * Evaluates, samples and streams a sky dome whose radiance comes from a cooked model state. The
 * setters store a parameter and call preprocess, which rebuilds the state and then the average;
 * lookups just read them. World directions are turned into the sky's own frame, where the sun
 * direction is kept. Code that writes the public parameters directly must run compile or
 * preprocess before the next lookup.
 */
#include "Light/SkyLight.h"

#include "Color/ColorUtils.h"
#include "Math/Quaternion.h"
#include "Serialization/StreamBase.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
namespace
{
constexpr float kHalfPi = 1.5707964f;
// The average is taken over a grid of 256 zenith by 512 azimuth angles.
constexpr int kAverageRows = 256;
constexpr int kAverageColumns = 512;
constexpr float kAverageWeight = 1.f / 131072.f;

float clampedAcos(float c)
{
    // Unit vectors can have dot products a rounding step beyond +-1.
    return std::acos(std::clamp(c, -1.f, 1.f));
}
} // namespace

SkyLight::SkyLight() : EnvLightBase(LIGHT_SKY)
{
    preprocess();
}

void SkyLight::preprocess() const
{
    // A sun with y = 0.5 gives pi/2 - 1.0472 = 0.5236, or 30 degrees. A sun below the horizon
    // gives a negative elevation, which the cooking clamps to 0.
    const float elevation = kHalfPi - std::acos(std::clamp(m_sunDirection.y, -1.f, 1.f));
    // The new state must be in place before calcAverage, which reads it. The old one is freed
    // here, so references from getState() end with it.
    m_state = arhosek_rgb_skymodelstate_alloc_init(m_turbidity, m_albedo, elevation);
    m_average = calcAverage();
}

int SkyLight::compile()
{
    preprocess();
    return 0;
}

float4 SkyLight::skyDirection(const float4& d) const
{
    // A unit quaternion with w = 1 is the identity, so the rotation can be skipped.
    return m_quaternion.w != 1.f ? qtRotate(qtConjugate(m_quaternion), d) : d;
}

float2 SkyLight::getThetaGamma(const float4& m, const float4& sun) const
{
    return {clampedAcos(m.y), clampedAcos(dot3(m, sun))};
}

float4 SkyLight::modelRadiance(const float4& m) const
{
    const float2 tg = getThetaGamma(m);
    return {arhosek_tristim_skymodel_radiance(m_state.get(), tg.x, tg.y, 0),
            arhosek_tristim_skymodel_radiance(m_state.get(), tg.x, tg.y, 1),
            arhosek_tristim_skymodel_radiance(m_state.get(), tg.x, tg.y, 2), 0.f};
}

float SkyLight::calcAverage() const
{
    // 131072 terms: a double sum keeps the mean to single precision.
    double sum = 0.0;
    // Cell midpoints over the full sphere, lower half included. The directions are already in the
    // sky's frame, so the light's rotation does not affect the result.
    for (int i = 0; i < kAverageRows; ++i)
    {
        const float theta = (static_cast<float>(i) + 0.5f) * kPi / static_cast<float>(kAverageRows);
        const float sinTheta = std::sin(theta);
        const float cosTheta = std::cos(theta);
        for (int j = 0; j < kAverageColumns; ++j)
        {
            const float phi = (static_cast<float>(j) + 0.5f) * kTwoPi / static_cast<float>(kAverageColumns);
            const float4 m = {sinTheta * std::sin(phi), cosTheta, sinTheta * std::cos(phi), 0.f};
            sum += ColorUtils::rgb2luminance(modelRadiance(m));
        }
    }
    return static_cast<float>(sum) * m_scale * kAverageWeight;
}

float4 SkyLight::getIntensity(const float4&, const float4& direction) const
{
    return modelRadiance(skyDirection(direction)) * m_scale;
}

float4 SkyLight::sample(const float4& normal, const float4& position, float4& directionOut, float& pdfOut, float,
                        RandomNumberGenBase& rng) const
{
    // Density and radiance are taken for d itself; only the direction handed out is stretched to
    // kSampleDistance.
    const float4 d = sampleCosineHemisphere(normal, rng);
    pdfOut = getPdf(normal, position, d);
    directionOut = d * kSampleDistance;
    return getIntensity(position, d);
}

float SkyLight::getPdf(const float4& normal, const float4&, const float4& direction) const
{
    return cosineHemispherePdf(normal, direction);
}

float SkyLight::getPower(float sceneArea) const
{
    return sceneArea * m_average * m_scale;
}

void SkyLight::setIntensity(const float4& v)
{
    m_scale = v.x;
    preprocess();
}

void SkyLight::setDirection(const float4& d)
{
    m_sunDirection = d;
    preprocess();
}

void SkyLight::setTurbidity(float turbidity)
{
    m_turbidity = turbidity;
    preprocess();
}

void SkyLight::setAlbedo(float albedo)
{
    m_albedo = albedo;
    preprocess();
}

float4 SkyLight::getAverage() const
{
    const float a = m_average * m_scale;
    return {a, a, a, a};
}

void SkyLight::serialize(StreamBase& stream) const
{
    // The parameters are public and may have changed since the last cooking; without this the
    // record could pair them with an old state.
    preprocess();
    SkyLightRecord r{};
    r.m_inverseRotation = qtConjugate(m_quaternion);
    r.m_sunDirection = m_sunDirection;
    r.m_scale = m_scale;
    r.m_turbidity = m_turbidity;
    r.m_albedo = m_albedo;
    r.m_average = m_average;
    r.m_state = *m_state;
    stream.write(&r, sizeof(r));
}

void SkyLight::deserialize(StreamBase& stream, unsigned)
{
    // The reads follow the record's field order: 44 bytes read and 4 + 544 skipped end exactly at
    // its 592 bytes.
    float4 inverseRotation{};
    stream.read(&inverseRotation, sizeof(inverseRotation));
    stream.read(&m_sunDirection, sizeof(m_sunDirection));
    stream.read(&m_scale, sizeof(m_scale));
    stream.read(&m_turbidity, sizeof(m_turbidity));
    stream.read(&m_albedo, sizeof(m_albedo));
    m_quaternion = qtConjugate(inverseRotation);
    stream.skip(sizeof(float) + sizeof(ArHosekSkyModelState));
    preprocess();
}
} // namespace Tarnel
