#pragma once

// TarnelNext::EnvLight: the environment light (light type 5): an optional
// latitude-longitude texture scaled by the intensity, and override lights
// for the background, reflections, refractions and transparency, which the
// world reads. It does not own its texture or its overrides.
#include "Core/IblOverride.h"
#include "Core/LightBase.h"

namespace TarnelNext
{
class EnvLight : public LightBase
{
public:
    explicit EnvLight(uint32_t id) : LightBase(Tarnel::LIGHT_IBL, id) {}

    // The environment texture, marked resident (unless it is mipmapped) and
    // added to the texture set when not there yet.
    void getUsedMaterials(std::set<const void*>& materials, std::set<const void*>& textures) const override;

    void setTexture(TextureBase* texture) { m_texture = texture; }
    TextureBase* getTexture() const { return m_texture; }
    // Slots 0 to 4; other slots are ignored.
    void setOverride(uint32_t slot, EnvLight* light);
    EnvLight* getOverride(uint32_t slot) const { return slot < IBL_OVERRIDE_COUNT ? m_overrides[slot] : nullptr; }

    // Radiance from direction dir: the texture at u = azimuth from +z towards
    // +x over 2 pi, v = polar angle from +y over pi, times the intensity; the
    // colour (1, 0, 1) without a texture. The fourth component is 100.
    float4 fetch(const float4& dir) const;

private:
    TextureBase* m_texture = nullptr;
    EnvLight* m_overrides[IBL_OVERRIDE_COUNT] = {};
};
} // namespace TarnelNext
