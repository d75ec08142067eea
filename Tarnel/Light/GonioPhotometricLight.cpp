#include "Light/GonioPhotometricLight.h"

#include "Color/ColorUtils.h"
#include "Math/Quaternion.h"
#include "Serialization/StreamBase.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
namespace
{
void takeReference(const TextureBase* texture)
{
    const_cast<TextureBase*>(texture)->addReference();
}
} // namespace

GonioPhotometricLight::~GonioPhotometricLight()
{
    removeTexture();
}

float4 GonioPhotometricLight::sample(const float4&, const float4& position, float4& directionOut,
                                     float& pdfOut, float, RandomNumberGenBase&) const
{
    const float4 d = m_translation - position;
    directionOut = d;
    pdfOut = 1.f;
    if (!m_texture)
        return {0.f, 0.f, 0.f, 0.f};
    // Direction from the light towards the point, in the light's frame.
    const float4 w = normalize3(qtRotate(qtConjugate(m_quaternion), float4{-d.x, -d.y, -d.z, 0.f}));
    float phi = std::atan2(w.z, w.x);
    if (phi < 0.f)
        phi += kTwoPi;
    const float u = phi * 0.15915494f;
    const float theta = std::acos(std::clamp(w.y, -1.f, 1.f));
    const float v = 1.f - theta / kPi;
    const float4 p = m_texture->fetch(u, v, 0);
    return p * m_intensity / dot3(d, d);
}

float GonioPhotometricLight::getPower(float) const
{
    if (!m_texture)
        return 0.f;
    return ColorUtils::rgb2luminance(m_texture->getAverage() * kFourPi * m_intensity);
}

void GonioPhotometricLight::print() const
{
    printIntensity();
    printVector("translation", m_translation);
}

void GonioPhotometricLight::setTexture(const TextureSystemBase* system, const TextureBase* texture)
{
    removeTexture();
    if (!texture || !system)
        return;
    const uint32_t index = system->indexOf(texture);
    if (index == 0xFFFFFFFFu)
        return;
    takeReference(texture);
    m_texture = texture;
    m_textureIndex = static_cast<int32_t>(index);
    m_textureSystem = system;
}

void GonioPhotometricLight::removeTexture()
{
    const TextureBase* texture = m_texture;
    m_texture = nullptr;
    m_textureIndex = -1;
    if (texture)
        const_cast<TextureBase*>(texture)->removeReference();
}

void GonioPhotometricLight::serialize(StreamBase& stream) const
{
    const LightRecord r = makeRecord(m_translation);
    stream.write(&r, sizeof(r));
    stream.write(&m_quaternion, sizeof(m_quaternion));
    stream.write(&m_textureIndex, sizeof(m_textureIndex));
    stream.write(&m_fallOffType, sizeof(m_fallOffType));
}

void GonioPhotometricLight::deserialize(StreamBase& stream, unsigned)
{
    const LightRecord r = readRecord(stream);
    float4 rotation{};
    int32_t index = -1;
    int32_t fallOff = 0;
    stream.read(&rotation, sizeof(rotation));
    stream.read(&index, sizeof(index));
    stream.read(&fallOff, sizeof(fallOff));
    m_translation = r.m_data[0];
    setIntensity(r.m_data[1]);
    m_quaternion = rotation;
    // A texture held before loading is released, not leaked.
    removeTexture();
    m_textureIndex = index;
    if (m_textureSystem && index >= 0)
    {
        if (const TextureBase* texture = m_textureSystem->get(index))
        {
            takeReference(texture);
            m_texture = texture;
        }
    }
    m_fallOffType = fallOff;
}
} // namespace Tarnel
