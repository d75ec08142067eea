#pragma once

// TarnelNext::PointLight: a sphere light whose radius follows the camera (a
// fixed angular radius seen from the last camera position) and whose
// intensity is its radiant power spread over that sphere. Scale is ignored.
#include "Core/SphereLight.h"

namespace TarnelNext
{
class PointLight : public SphereLight
{
public:
    explicit PointLight(uint32_t id) : SphereLight(id) {}

    void setScale(const float4&, int) override {}
    bool setCameraPos(const Camera* camera) override;
    float getRadius() const override { return m_follower.derivedRadius(getTranslation(0)); }
    // The power divided by 4 pi r^2 of the derived radius.
    float4 getIntensity() const override;
    // The stored intensity is the radiant power.
    float4 getPower(uint32_t) const override { return m_intensity; }

    const CameraFollower& getFollower() const { return m_follower; }

protected:
    float emitterRadius() const override { return getRadius(); }

private:
    CameraFollower m_follower;
};
} // namespace TarnelNext
