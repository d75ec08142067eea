#pragma once

// A point light whose intensity is shaped by a photometric profile texture,
// looked up by the direction from the light towards the shading point in the
// light's own frame.
#include "Base/Allocator.h"
#include "Light/LightBase.h"
#include "Light/LightTextureBinding.h"

namespace Tarnel
{
class TextureBase;
class TextureSystemBase;

class GonioPhotometricLight : public LightBase
{
public:
    TN_DECLARE_ALLOCATOR(GonioPhotometricLight)

    GonioPhotometricLight() : LightBase(LIGHT_GONIOPHOTO) {}
    ~GonioPhotometricLight() override = default;
    GonioPhotometricLight(const GonioPhotometricLight&) = delete;
    GonioPhotometricLight& operator=(const GonioPhotometricLight&) = delete;

    // Without a profile texture the light emits nothing.
    float4 sample(const float4& normal, const float4& position, float4& directionOut, float& pdfOut,
                  float offset, RandomNumberGenBase& rng) const override;
    float getPdf(const float4&, const float4&, const float4&) const override { return 0.f; }
    bool isSingular() const override { return true; }
    // luminance(texture average x 4 pi x intensity); 0 without texture.
    float getPower(float sceneArea) const override;
    void print() const override;

    // Drops the current texture; then, when texture is registered in system,
    // keeps it with one reference and remembers its index and the system.
    void setTexture(const TextureSystemBase* system, const TextureBase* texture) { m_binding.bind(system, texture); }
    // Releases the texture held, index -1.
    void removeTexture() { m_binding.release(); }
    const TextureBase* getTexture() const { return m_binding.getTexture(); }
    int32_t getTextureIndex() const { return m_binding.getIndex(); }

    // The light record, the rotation, the texture index, the fall-off type.
    void serialize(StreamBase& stream) const override;
    // Reads them back; with a known texture system the texture is looked up
    // by index and referenced.
    void deserialize(StreamBase& stream, unsigned version) override;

private:
    // The profile texture; released with the light.
    LightTextureBinding m_binding;
};
} // namespace Tarnel
