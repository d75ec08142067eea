/*
 * Lights points from the translation: sample returns the whole unnormalised vector to the light,
 * with density 1 since nothing is drawn at random.
 */
#include "Light/PointLight.h"


namespace Tarnel
{
float4 PointLight::sample(const float4&, const float4& position, float4& directionOut, float& pdfOut,
                          float, RandomNumberGenBase&) const
{
    const float4 d = m_translation - position;
    directionOut = d;
    pdfOut = 1.f;
    // Intensity 8 seen from 2 units away arrives as 8 / 4 = 2.
    return m_intensity / dot3(d, d);
}

float PointLight::getPower(float) const
{
    return lightLuminance(m_intensity, kFourPi);
}

void PointLight::print() const
{
    printIntensity();
    printVector("translation", m_translation);
}

void PointLight::serialize(StreamBase& stream) const
{
    writeRecordWithFallOff(stream, makeRecord(m_translation));
}

void PointLight::deserialize(StreamBase& stream, unsigned)
{
    readRecordWithFallOff(stream);
}
} // namespace Tarnel
