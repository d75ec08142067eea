#pragma once

// TarnelNext::SphereLight: a sphere of the stored radius (times the x scale)
// around the light's position, light type 8. Its geometry is hidden from
// camera, transmission and shadow rays.
#include "Core/LightBase.h"

namespace TarnelNext
{
class SphereLight : public LightBase
{
public:
    explicit SphereLight(uint32_t id);

    Tarnel::Aabb getWorldAabb() const override;
    float4 sample(const float4& n, const float4& x, const float3& xi, float4& toLight, float& pdf, float distance,
                  float) const override;
    float getPdf(const float4& n, const float4& x, const float4& toLight) const override;
    // Intensity times the sphere's area, 4 pi r^2.
    float4 getPower(uint32_t n) const override;

protected:
    // The radius of the emitting sphere as the box and power see it.
    virtual float emitterRadius() const;
};
} // namespace TarnelNext
