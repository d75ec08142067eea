/*
 * Hands the camera to the follower, whose derived radius then decides how the stored power is
 * spread.
 */
#include "Core/PointLight.h"

#include "Core/Camera.h"

namespace TarnelNext
{
bool PointLight::setCameraPos(const Camera* camera)
{
    return m_follower.follow(camera);
}

float4 PointLight::getIntensity() const
{
    const float r = getRadius();
    return m_intensity / (4.f * kPi * r * r);
}
} // namespace TarnelNext
