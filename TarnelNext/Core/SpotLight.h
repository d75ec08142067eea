#pragma once

// TarnelNext::SpotLight: a disk light whose radius follows the camera (the
// angular radius is its angle of projection) and whose intensity is its
// radiant power spread over that disk. Scale is ignored.
#include "Core/DiskLight.h"

namespace TarnelNext
{
class SpotLight : public DiskLight
{
public:
    explicit SpotLight(uint32_t id) : DiskLight(id, "SpotLight") {}

    void setScale(const float4&, int) override {}
    bool setCameraPos(const Camera* camera) override;
    // The angular radius under which the camera sees the light, floored.
    void setAngleOfProjection(float a) override { m_follower.m_angularRadius = floorEpsilon(a); }
    float getRadius() const override { return m_follower.derivedRadius(getTranslation(0)); }
    // The power divided by pi r^2 of the derived radius.
    float4 getIntensity() const override;
    // Intensity times the IES average (no area factor).
    float4 getPower(uint32_t n) const override;

    const CameraFollower& getFollower() const { return m_follower; }

protected:
    float4 boxScale() const override { return {1.f, 1.f, 1.f, 1.f}; }
    Tarnel::uint2 iesSeed() const override;

private:
    CameraFollower m_follower;
};
} // namespace TarnelNext
