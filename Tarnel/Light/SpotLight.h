#pragma once

// A point light limited to a cone about its direction, with a smooth edge
// between the inner and outer cone cosines.
#include "Base/Allocator.h"
#include "Light/LightBase.h"

namespace Tarnel
{
class SpotLight : public LightBase
{
public:
    TN_DECLARE_ALLOCATOR(SpotLight)

    // 0.45 pi itself, not a cosine: a cone that was never set lets no light
    // through.
    static constexpr float kUnsetCone = 1.4137167f;

    SpotLight() : LightBase(LIGHT_SPOT) {}
    ~SpotLight() override = default;

    float4 sample(const float4& normal, const float4& position, float4& directionOut, float& pdfOut,
                  float offset, RandomNumberGenBase& rng) const override;
    // Never asked of a singular light: fails with engine error 5.
    float getPdf(const float4& normal, const float4& position, const float4& direction) const override;
    bool isSingular() const override { return true; }
    float getPower(float sceneArea) const override;
    void print() const override;
    // Stored unchanged.
    void setDirection(const float4& d) override { m_direction = d; }
    // The stored direction turned by the rotation.
    float4 getDirection() const override;

    // Both cone cosines to c.
    void setFallOff(float c) { m_cosInner = m_cosOuter = c; }
    // The larger cosine becomes the inner, the smaller the outer one.
    void setFallOff(float a, float b);
    float getCosTheta() const { return (m_cosInner + m_cosOuter) * 0.5f; }
    // 0 outside the outer cone, 1 inside the inner cone, else
    // ((c - outer) / (inner - outer))^4.
    float fallOff(float c) const;

    // The light record (data 2 = turned direction, data 3 = cone cosines),
    // then the fall-off type.
    void serialize(StreamBase& stream) const override;
    void deserialize(StreamBase& stream, unsigned version) override;

    float4 m_direction = {0.f, 0.f, 0.f, 0.f};
    float m_cosInner = kUnsetCone;
    float m_cosOuter = kUnsetCone;

private:
    // The light arriving at x (sample without the outputs).
    float4 radianceAt(const float4& x) const;
};
} // namespace Tarnel
