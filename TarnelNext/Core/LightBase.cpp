/*
 * Gives lights neutral defaults (black radiance, zero density, zero power) and the geometry shared
 * by derived lights. CameraFollower works in two steps: follow stores a changed camera position,
 * and derivedRadius reads it, so a true result means an earlier radius is out of date.
 */
#include "Core/LightBase.h"

#include "Material/Texture/TextureBase.h"

#include <Math/VectorMath.h>

#include <cmath>

namespace TarnelNext
{
float LightBase::areaPdf(const float4& toLight, const float4& normal, float area)
{
    // toLight need not be normalised: its length gives the squared distance. At distance 2, area
    // 0.5 and cosine 0.5 the density is 4 / 0.5 / 0.5 = 16.
    const float l2 = Tarnel::dot3(toLight, toLight);
    const float l = std::sqrt(l2);
    const float4 d = l > 0.f ? toLight / l : toLight;
    return l2 / area / std::fabs(Tarnel::dot3(d, normal));
}

LightBase::LightBase(Tarnel::LightType type, uint32_t id) : TransformNode(Tarnel::NODE_LIGHT, id)
{
    setKind(static_cast<uint32_t>(type));
}

void LightBase::getUsedMaterials(std::set<const void*>&, std::set<const void*>& textures) const
{
    if (m_ies && !textures.count(m_ies))
    {
        m_ies->setResidence(true);
        textures.insert(m_ies);
    }
}

float4 LightBase::sample(const float4&, const float4&, const float3&, float4&, float&, float, float) const
{
    return {0.f, 0.f, 0.f, 0.f};
}

float LightBase::getPdf(const float4&, const float4&, const float4&) const
{
    return 0.f;
}

float4 LightBase::getPower(uint32_t) const
{
    return {0.f, 0.f, 0.f, 0.f};
}

float CameraFollower::derivedRadius(const float4& t) const
{
    const float4 d = {t.x - m_cameraPos.x, t.y - m_cameraPos.y, t.z - m_cameraPos.z, 0.f};
    return LightBase::floorEpsilon(std::tan(m_angularRadius) * Tarnel::length3(d));
}

bool CameraFollower::follow(const TransformNode* camera)
{
    if (!camera) return false;
    const float4& c = camera->getTranslation(0);
    // The comparison is exact, so the smallest move counts.
    if (c.x == m_cameraPos.x && c.y == m_cameraPos.y && c.z == m_cameraPos.z) return false;
    m_cameraPos = c;
    return true;
}
} // namespace TarnelNext
