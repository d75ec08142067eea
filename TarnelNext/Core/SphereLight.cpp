/*
 * Samples a sphere uniformly by area and converts that density to solid angle as seen from the
 * shaded point. sample and getPdf share spherePdf, so both give the same density for the same
 * direction and distance. The box and the power take their radius from emitterRadius, which a
 * derived light can override.
 */
#include "Core/SphereLight.h"

#include <Math/VectorMath.h>

#include <cmath>

namespace TarnelNext
{
namespace
{
// |toLight|^2 / (4 pi r^2) / |cos| at the sphere point with normal ln.
float spherePdf(const float4& toLight, const float4& ln, float r)
{
    return LightBase::areaPdf(toLight, ln, 4.f * LightBase::kPi * r * r);
}
} // namespace

SphereLight::SphereLight(uint32_t id) : LightBase(Tarnel::LIGHT_SPHERE, id)
{
    setFlags(getFlags() & ~kHiddenGeometryMask);
}

float SphereLight::emitterRadius() const
{
    return getRadius() * getScale(0).x;
}

Tarnel::Aabb SphereLight::getWorldAabb() const
{
    const float r = emitterRadius();
    const float4& t = getTranslation(0);
    // The w components are inverted, with the maximum at -FLT_MAX, so growing by another box's w
    // replaces them.
    return Tarnel::Aabb({t.x + r, t.y + r, t.z + r, -FLT_MAX}, {t.x - r, t.y - r, t.z - r, FLT_MAX});
}

float4 SphereLight::sample(const float4&, const float4& x, const float3& xi, float4& toLight, float& pdf, float,
                           float) const
{
    const float r = m_radius;
    // This gives cos(theta) = 1 - 2 * xi.x, which is uniform over the sphere's area: xi.x = 0.5
    // lands on the equator.
    const float theta = 2.f * std::acos(std::sqrt(1.f - xi.x));
    const float phi = 2.f * LightBase::kPi * xi.y;
    const float4 ln = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta), 0.f};
    toLight = getTranslation(0) + ln * r - x;
    pdf = spherePdf(toLight, ln, r);
    return m_intensity;
}

float SphereLight::getPdf(const float4&, const float4& x, const float4& toLight) const
{
    // x + toLight is the point on the light, so toLight must be the full vector and not a unit
    // direction.
    const float4 ln = Tarnel::normalize3(x + toLight - getTranslation(0));
    return spherePdf(toLight, ln, m_radius);
}

float4 SphereLight::getPower(uint32_t) const
{
    const float r = emitterRadius();
    return m_intensity * (4.f * LightBase::kPi * r * r);
}
} // namespace TarnelNext
