#include "Light/PointLight.h"

#include "Serialization/StreamBase.h"

namespace Tarnel
{
float4 PointLight::sample(const float4&, const float4& position, float4& directionOut, float& pdfOut,
                          float, RandomNumberGenBase&) const
{
    const float4 d = m_translation - position;
    directionOut = d;
    pdfOut = 1.f;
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
    const LightRecord r = makeRecord(m_translation);
    stream.write(&r, sizeof(r));
    stream.write(&m_fallOffType, sizeof(m_fallOffType));
}

void PointLight::deserialize(StreamBase& stream, unsigned)
{
    const LightRecord r = readRecord(stream);
    int32_t fallOff = 0;
    stream.read(&fallOff, sizeof(fallOff));
    m_translation = r.m_data[0];
    setIntensity(r.m_data[1]);
    m_fallOffType = fallOff;
}
} // namespace Tarnel
