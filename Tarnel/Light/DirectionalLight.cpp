/*
 * Turns the stored translation and rotation into the vector towards a distant light and draws
 * sample directions around it. Both sample and serialize take that vector from getToLight, so the
 * record holds the direction already rotated. Loading puts it back as the translation, with the
 * angle taken from the fourth component.
 */
#include "Light/DirectionalLight.h"

#include "Math/Quaternion.h"
#include "Sampling/RandomNumberGenBase.h"
#include "Serialization/StreamBase.h"

#include <cmath>

namespace Tarnel
{
DirectionalLight::DirectionalLight() : LightBase(LIGHT_DIRECTIONAL)
{
    m_translation = {0.f, 10.f, 0.f, 0.f};
}

float4 DirectionalLight::getToLight() const
{
    float4 t = qtRotate(m_quaternion, float4{m_translation.x, m_translation.y, m_translation.z, 0.f});
    t.w = m_translation.w;
    return t;
}

float4 DirectionalLight::sample(const float4&, const float4&, float4& directionOut, float& pdfOut, float,
                                RandomNumberGenBase& rng) const
{
    const float4 t = getToLight();
    directionOut = t;
    // The density stays 1 with a non-zero angle too, in keeping with isSingular and the zero from
    // getPdf.
    pdfOut = 1.f;
    if (m_angle != 0.f)
    {
        // Uniform over a disc of radius tan(angle) at unit distance.
        const float4 z = normalize3(t);
        float4 e1, e2;
        makeFrame(z, e1, e2);
        const float2 u = rng.draw2d();
        // The square root makes equal areas of the disc equally likely: u.x = 0.25 gives radius
        // 0.5, which encloses a quarter of the disc.
        const float radius = std::sqrt(u.x);
        const float phi = kTwoPi * u.y;
        const float tanAngle = std::tan(m_angle);
        const float4 v = z + e1 * (radius * tanAngle * std::cos(phi)) + e2 * (radius * tanAngle * std::sin(phi));
        // The tilted vector gets back the length of t, so both branches return a vector of the
        // same length, 10 for the default translation.
        directionOut = normalize3(v) * length3(t);
    }
    return m_intensity;
}

float DirectionalLight::getPower(float sceneArea) const
{
    return lightLuminance(m_intensity, sceneArea);
}

void DirectionalLight::print() const
{
    printIntensity();
    printVector("direction", m_translation);
}

void DirectionalLight::serialize(StreamBase& stream) const
{
    float4 toLight = getToLight();
    toLight.w = m_angle;
    const LightRecord r = makeRecord(toLight);
    stream.write(&r, sizeof(r));
}

void DirectionalLight::deserialize(StreamBase& stream, unsigned)
{
    const LightRecord r = readRecord(stream);
    // The angle travels in the w of data 0; it is the light's own field, not
    // part of the direction.
    m_translation = {r.m_data[0].x, r.m_data[0].y, r.m_data[0].z, 0.f};
    m_angle = r.m_data[0].w;
    setIntensity(r.m_data[1]);
}
} // namespace Tarnel
