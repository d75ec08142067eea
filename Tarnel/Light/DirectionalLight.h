#pragma once

// A distant light (the sun): the translation, turned by the light's rotation,
// is the vector from the scene towards the light, and the light shines along
// its negation. A non-zero angle spreads the samples over a disc of that
// half-angle.
#include "Base/Allocator.h"
#include "Light/LightBase.h"

namespace Tarnel
{
class DirectionalLight : public LightBase
{
public:
    TN_DECLARE_ALLOCATOR(DirectionalLight)

    // pi / 360: half a degree.
    static constexpr float kDefaultAngle = 0.0087266f;

    DirectionalLight();
    ~DirectionalLight() override = default;

    float4 sample(const float4& normal, const float4& position, float4& directionOut, float& pdfOut,
                  float offset, RandomNumberGenBase& rng) const override;
    float getPdf(const float4&, const float4&, const float4&) const override { return 0.f; }
    bool isSingular() const override { return true; }
    // luminance(sceneArea x intensity).
    float getPower(float sceneArea) const override;
    void print() const override;
    // The direction the light shines along: translation = -d.
    void setDirection(const float4& d) override { m_translation = -d; }

    void setAngle(float radians) { m_angle = radians; }
    float getAngle() const { return m_angle; }

    // The world-space vector towards the light: the translation turned by the
    // rotation (x, y, z), the translation's own w. Sampling and the light
    // record both use it, so the CPU world and the device agree.
    float4 getToLight() const;

    // The light record: data 0 = the turned translation with the angle in w.
    void serialize(StreamBase& stream) const override;
    // Restores direction and angle from data 0 (the translation's w is 0).
    void deserialize(StreamBase& stream, unsigned version) override;

    float m_angle = kDefaultAngle;
};
} // namespace Tarnel
