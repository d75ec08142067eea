#pragma once

// Base of the lights that surround the scene (the image-based light and the
// sky): environmental, never singular, no surface to sample, nothing to
// compile beyond what the derived light does.
#include "Light/LightBase.h"

namespace Tarnel
{
class EnvLightBase : public LightBase
{
public:
    explicit EnvLightBase(LightType type) : LightBase(type) {}
    ~EnvLightBase() override = default;

    // An environment has no surface: density 0, result 0.
    float4 sampleArea(float4&, float4&, float& pdfOut, RandomNumberGenBase&) const override
    {
        pdfOut = 0.f;
        return {0.f, 0.f, 0.f, 0.f};
    }
    bool isSingular() const override { return false; }
    bool isEnvironmental() const override { return true; }
    void print() const override {}
    int compile() override { return 0; }
    using LightBase::compile;

    // Mean radiance of the environment, used to weigh it against other lights.
    virtual float4 getAverage() const = 0;

    // Distance at which environment samples are placed along their direction.
    static constexpr float kSampleDistance = 1000.f;
    // 2 pi squared: the solid angle per unit area of a latitude-longitude map
    // is 2 pi^2 sin(theta).
    static constexpr float kTwoPiSquared = 19.73921f;

protected:
    // A unit direction drawn cosine-weighted over the hemisphere about n,
    // with two draws of the generator.
    static float4 sampleCosineHemisphere(const float4& n, RandomNumberGenBase& rng);
    // Density of sampleCosineHemisphere: |cos| / pi.
    static float cosineHemispherePdf(const float4& n, const float4& direction);
};
} // namespace Tarnel
