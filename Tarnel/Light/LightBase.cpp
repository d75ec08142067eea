/*
 * Supplies the defaults a light inherits, the reading and writing of its stream record, and small
 * helpers for frames, logging and luminance. To write, makeRecord fills the common words and
 * writeRecordWithFallOff puts the record and the fall-off type on the stream. Reading must keep
 * that same order, since neither side marks where a field begins.
 */
#include "Light/LightBase.h"

#include "Base/LogWriter.h"
#include "Color/ColorUtils.h"
#include <Base/NodeType.h>
#include "Serialization/StreamBase.h"

#include <cmath>

namespace Tarnel
{
LightBase::LightBase(LightType type) : TransformNode(kChangeKind), m_lightType(type)
{
    m_type = NODE_LIGHT;
}

float4 LightBase::sampleArea(float4&, float4&, float& pdfOut, RandomNumberGenBase&) const
{
    pdfOut = 0.f;
    return {0.f, 0.f, 0.f, 0.f};
}

float4 LightBase::getIntensity(const float4&, const float4&) const
{
    return {0.f, 0.f, 0.f, FLT_MAX};
}

LightRecord LightBase::makeRecord(const float4& position) const
{
    // Value initialisation zeroes the words not set below, so data 2 to 5 hold zeros until a
    // caller fills them.
    LightRecord r{};
    r.m_type = m_lightType;
    r.m_group = m_lightGroup;
    r.m_data[0] = position;
    r.m_data[1] = m_intensity;
    return r;
}

LightRecord LightBase::readRecord(StreamBase& stream)
{
    LightRecord r{};
    stream.read(&r, sizeof(r));
    return r;
}

void LightBase::writeRecordWithFallOff(StreamBase& stream, const LightRecord& record) const
{
    stream.write(&record, sizeof(record));
    stream.write(&m_fallOffType, sizeof(m_fallOffType));
}

LightRecord LightBase::readRecordWithFallOff(StreamBase& stream)
{
    const LightRecord r = readRecord(stream);
    int32_t fallOff = 0;
    stream.read(&fallOff, sizeof(fallOff));
    m_translation = r.m_data[0];
    // Goes through the virtual setter, so a light that overrides it applies the stored value its
    // own way.
    setIntensity(r.m_data[1]);
    m_fallOffType = fallOff;
    return r;
}

void LightBase::makeFrame(const float4& z, float4& e1, float4& e2)
{
    // The helper axis must not be parallel to z, or the cross product vanishes and cannot be
    // normalised. For z = (0, 0, 1) the x test picks +x, giving e1 = (0, -1, 0) and e2 = (1, 0,
    // 0).
    const float4 r = std::fabs(z.x) > 0.0001f ? float4{0.f, 1.f, 0.f, 0.f} : float4{1.f, 0.f, 0.f, 0.f};
    e1 = normalize3(cross3(r, z));
    e2 = normalize3(cross3(z, e1));
}

void LightBase::printIntensity() const
{
    LogWriter::getInstance().print(LOG_LIGHT, "\tintensity: %3.2f, %3.2f, %3.2f\n", m_intensity.x,
                                   m_intensity.y, m_intensity.z);
}

void LightBase::printVector(const char* label, const float4& v) const
{
    LogWriter::getInstance().print(LOG_LIGHT, "\t%s: %3.2f, %3.2f, %3.2f\n", label, v.x, v.y, v.z);
}

float lightLuminance(const float4& intensity, float factor)
{
    return ColorUtils::rgb2luminance(intensity * factor);
}
} // namespace Tarnel
