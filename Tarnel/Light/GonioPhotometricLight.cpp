/*
 * Evaluates a point light whose emission is read from a profile texture. The vector from the light
 * to the shaded point is turned into the light's frame, converted to two angles and then to
 * texture coordinates, and the texel is scaled by intensity over squared distance. The stream
 * holds the texture as an index, which loading hands to the binding.
 */
#include "Light/GonioPhotometricLight.h"

#include "Color/ColorUtils.h"
#include "Math/Quaternion.h"
#include "Serialization/StreamBase.h"
#include "Texture/TextureBase.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
float4 GonioPhotometricLight::sample(const float4&, const float4& position, float4& directionOut,
                                     float& pdfOut, float, RandomNumberGenBase&) const
{
    const float4 d = m_translation - position;
    directionOut = d;
    pdfOut = 1.f;
    // The direction and density are already set here, so the caller gets both even when the light
    // is black for want of a texture.
    const TextureBase* texture = m_binding.getTexture();
    if (!texture)
        return {0.f, 0.f, 0.f, 0.f};
    // Direction from the light towards the point, in the light's frame.
    const float4 w = normalize3(qtRotate(qtConjugate(m_quaternion), float4{-d.x, -d.y, -d.z, 0.f}));
    float phi = std::atan2(w.z, w.x);
    // atan2 returns values from -pi to pi; moving the negative half up makes u run from 0 to 1. An
    // angle of -pi/2 becomes 3 pi/2, hence u = 0.75.
    if (phi < 0.f)
        phi += kTwoPi;
    const float u = phi * 0.15915494f;
    // Rounding in the normalisation can push w.y just past 1, where acos would return NaN.
    const float theta = std::acos(std::clamp(w.y, -1.f, 1.f));
    // The light's +y axis maps to v = 1 and its -y axis to v = 0.
    const float v = 1.f - theta / kPi;
    const float4 p = texture->fetch(u, v, 0);
    // d is not normalised, so its dot product with itself is the squared distance.
    return p * m_intensity / dot3(d, d);
}

float GonioPhotometricLight::getPower(float) const
{
    const TextureBase* texture = m_binding.getTexture();
    if (!texture)
        return 0.f;
    return ColorUtils::rgb2luminance(texture->getAverage() * kFourPi * m_intensity);
}

void GonioPhotometricLight::print() const
{
    printIntensity();
    printVector("translation", m_translation);
}

void GonioPhotometricLight::serialize(StreamBase& stream) const
{
    const LightRecord r = makeRecord(m_translation);
    stream.write(&r, sizeof(r));
    // deserialize reads these fields back in the same order and sizes, so the two must change
    // together.
    stream.write(&m_quaternion, sizeof(m_quaternion));
    const int32_t index = m_binding.getIndex();
    stream.write(&index, sizeof(index));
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
    m_binding.rebind(index);
    m_fallOffType = fallOff;
}
} // namespace Tarnel
