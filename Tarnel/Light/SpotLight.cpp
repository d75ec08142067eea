/*
 * Lights points inside a cone: radianceAt divides the intensity by the squared distance and scales
 * it by fallOff of the cosine between the light's axis and the direction to the point.
 * getDirection turns the stored direction on each call without normalising it, so that value is a
 * true cosine only for a unit direction. sample adds the whole vector to the light and density 1.
 */
#include "Light/SpotLight.h"

#include "Base/Error.h"
#include "Base/LogWriter.h"
#include "Color/ColorUtils.h"
#include "Math/Quaternion.h"

namespace Tarnel
{
float SpotLight::fallOff(float c) const
{
    // With outer 0.8 and inner 0.9, a cosine of 0.85 gives f = 0.5 and a result of 0.0625. The
    // unset cone is above 1, so cosines end at this first test.
    if (c < m_cosOuter)
        return 0.f;
    if (c > m_cosInner)
        return 1.f;
    const float f = (c - m_cosOuter) / (m_cosInner - m_cosOuter);
    return (f * f) * (f * f);
}

void SpotLight::setFallOff(float a, float b)
{
    m_cosInner = a > b ? a : b;
    m_cosOuter = a > b ? b : a;
}

float4 SpotLight::radianceAt(const float4& x) const
{
    const float4 d = m_translation - x;
    // The direction as turned by the rotation (what the light record holds),
    // not normalised.
    const float4 v = normalize3(x - m_translation);
    const float c = dot3(v, getDirection());
    return m_intensity * fallOff(c) / dot3(d, d);
}

float4 SpotLight::sample(const float4&, const float4& position, float4& directionOut, float& pdfOut,
                         float, RandomNumberGenBase&) const
{
    directionOut = m_translation - position;
    pdfOut = 1.f;
    return radianceAt(position);
}

float SpotLight::getPdf(const float4&, const float4&, const float4&) const
{
    ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
}

float4 SpotLight::getDirection() const
{
    float4 d = qtRotate(m_quaternion, float4{m_direction.x, m_direction.y, m_direction.z, 0.f});
    d.w = 0.f;
    return d;
}

float SpotLight::getPower(float) const
{
    const float4 l = radianceAt(m_translation + getDirection());
    return ColorUtils::rgb2luminance(l * kFourPi * kTwoPi * (1.f - getCosTheta()));
}

void SpotLight::print() const
{
    printIntensity();
    printVector("translation", m_translation);
    printVector("direction", m_direction);
    LogWriter::getInstance().print(LOG_LIGHT, "\tfallOff: %3.2f, %3.2f\n", m_cosOuter, m_cosInner);
}

void SpotLight::serialize(StreamBase& stream) const
{
    LightRecord r = makeRecord(m_translation);
    r.m_data[2] = getDirection();
    r.m_data[3] = {m_cosInner, m_cosOuter, 0.f, 0.f};
    writeRecordWithFallOff(stream, r);
}

void SpotLight::deserialize(StreamBase& stream, unsigned)
{
    const LightRecord r = readRecordWithFallOff(stream);
    setDirection(r.m_data[2]);
    // setFallOff sorts the pair, so the order of the two cosines in the record does not matter.
    setFallOff(r.m_data[3].x, r.m_data[3].y);
}
} // namespace Tarnel
