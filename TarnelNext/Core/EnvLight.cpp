/*
 * Looks up the environment's colour by direction, and reports its texture to the caller's set of
 * used textures.
 */
#include "Core/EnvLight.h"

#include "Material/Texture/TextureBase.h"

#include <algorithm>
#include <cmath>

namespace TarnelNext
{
void EnvLight::getUsedMaterials(std::set<const void*>&, std::set<const void*>& textures) const
{
    if (m_texture && !textures.count(m_texture))
    {
        // Reached once per texture set, as a texture already in the set is skipped.
        if (!m_texture->isMipmapped()) m_texture->setResidence(true);
        textures.insert(m_texture);
    }
}

void EnvLight::setOverride(uint32_t slot, EnvLight* light)
{
    if (slot < IBL_OVERRIDE_COUNT) m_overrides[slot] = light;
}

float4 EnvLight::fetch(const float4& dir) const
{
    const float l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // A zero vector is left undivided and ends at u = 0, v = 0.5.
    const float4 d = l > 0.f ? dir / l : dir;
    // Rounding can leave |d.y| a little above 1, where acos has no value.
    const float theta = std::acos(std::clamp(d.y, -1.f, 1.f));
    float phi = std::atan2(d.x, d.z);
    if (phi < 0.f) phi += 2.f * kPi;
    // NaN directions clamp to 0 as well.
    auto unit = [](float a) { return a > 0.f ? (a < 1.f ? a : 1.f) : 0.f; };
    // Direction +x has azimuth pi / 2 and gives u = 0.25; -x comes as -pi / 2, is wrapped to 3 pi
    // / 2 and gives 0.75.
    const float u = unit(phi / (2.f * kPi));
    const float v = unit(theta / kPi);
    if (!m_texture) return {1.f, 0.f, 1.f, 100.f};
    const float4 c = m_texture->fetch(u, v, 0, 0, 0);
    return {c.x * m_intensity.x, c.y * m_intensity.y, c.z * m_intensity.z, 100.f};
}
} // namespace TarnelNext
