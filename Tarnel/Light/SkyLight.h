#pragma once

// The analytic daylight sky: the dome radiance of the RGB sky model for a
// turbidity, a ground albedo and a sun direction, times a scale. The sun disc
// is not part of the light. Directions are drawn cosine-weighted about the
// shading normal.
#include "Base/Allocator.h"
#include "Light/EnvLightBase.h"
#include "Light/SkyModel.h"

#include <memory>

namespace Tarnel
{
// The sky's device record: the header the device light code reads, then the
// model state.
struct SkyLightRecord
{
    float4 m_inverseRotation;
    float4 m_sunDirection;
    float m_scale;
    float m_turbidity;
    float m_albedo;
    float m_average;
    ArHosekSkyModelState m_state;
};
static_assert(sizeof(SkyLightRecord) == 592);
static_assert(offsetof(SkyLightRecord, m_state) == 48);

class SkyLight : public EnvLightBase
{
public:
    TN_DECLARE_ALLOCATOR(SkyLight)

    // Light type sky, defaults, model state cooked.
    SkyLight();
    ~SkyLight() override = default;
    SkyLight(const SkyLight&) = delete;
    SkyLight& operator=(const SkyLight&) = delete;

    // Re-cooks the model state for the current turbidity, albedo and sun
    // elevation and recomputes the average.
    void preprocess() const;

    int compile() override;
    using EnvLightBase::compile;

    float4 sample(const float4& normal, const float4& position, float4& directionOut, float& pdfOut,
                  float offset, RandomNumberGenBase& rng) const override;
    float getPdf(const float4& normal, const float4& position, const float4& direction) const override;
    // scale x the model's RGB radiance in the given direction; the position is
    // not used. Directions below the horizon get the limited zenith angle's.
    float4 getIntensity(const float4& position, const float4& direction) const override;
    // sceneArea x average x scale.
    float getPower(float sceneArea) const override;
    // scale = v.x, then preprocess.
    void setIntensity(const float4& v) override;
    // The direction towards the sun, then preprocess.
    void setDirection(const float4& d) override;
    // (a, a, a, a) with a = average x scale.
    float4 getAverage() const override;

    // Interface setters: store the value and preprocess.
    void setTurbidity(float turbidity);
    void setAlbedo(float albedo);

    // Zenith angle and angle to the sun of a sky direction m.
    float2 getThetaGamma(const float4& m, const float4& sun) const;
    float2 getThetaGamma(const float4& m) const { return getThetaGamma(m, m_sunDirection); }

    const ArHosekSkyModelState& getState() const { return *m_state; }

    // The record, cooked for the current parameters.
    void serialize(StreamBase& stream) const override;
    // Reads the parameters, skips the stored average and state, re-cooks.
    void deserialize(StreamBase& stream, unsigned version) override;

    float m_scale = 1.f;
    float m_turbidity = 2.2f;
    float m_albedo = 0.7f;
    float4 m_sunDirection = {0.f, 0.f, 1.f, 0.f};

private:
    // The sky direction of a world direction (the rotation undone; the scale
    // of the transform is not applied).
    float4 skyDirection(const float4& d) const;
    // Model RGB radiance, unscaled.
    float4 modelRadiance(const float4& m) const;
    float calcAverage() const;

    mutable std::unique_ptr<ArHosekSkyModelState> m_state;
    mutable float m_average = 0.f;
};
} // namespace Tarnel
