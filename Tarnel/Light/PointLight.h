#pragma once

// A point light at the translation; radiant intensity falls off with the
// squared distance.
#include "Base/Allocator.h"
#include "Light/LightBase.h"

namespace Tarnel
{
class PointLight : public LightBase
{
public:
    TN_DECLARE_ALLOCATOR(PointLight)

    PointLight() : LightBase(LIGHT_POINT) {}
    explicit PointLight(const float4& intensity) : LightBase(LIGHT_POINT) { m_intensity = intensity; }
    ~PointLight() override = default;

    float4 sample(const float4& normal, const float4& position, float4& directionOut, float& pdfOut,
                  float offset, RandomNumberGenBase& rng) const override;
    float getPdf(const float4&, const float4&, const float4&) const override { return 0.f; }
    bool isSingular() const override { return true; }
    // luminance(4 pi x intensity).
    float getPower(float sceneArea) const override;
    void print() const override;

    // The light record (data 0 = translation), then the fall-off type.
    void serialize(StreamBase& stream) const override;
    void deserialize(StreamBase& stream, unsigned version) override;
};
} // namespace Tarnel
