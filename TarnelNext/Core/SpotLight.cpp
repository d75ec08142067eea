/*
 * Derives the light's radius from the camera and spreads its power over the resulting disk.
 */
#include "Core/SpotLight.h"

#include "Core/Camera.h"

#include <Sampling/Tea.h>

namespace TarnelNext
{
bool SpotLight::setCameraPos(const Camera* camera)
{
    return m_follower.follow(camera);
}

float4 SpotLight::getIntensity() const
{
    const float r = getRadius();
    return m_intensity / (kPi * r * r);
}

float4 SpotLight::getPower(uint32_t n) const
{
    return m_intensity * iesMean(n, iesSeed());
}

Tarnel::uint2 SpotLight::iesSeed() const
{
    // The constant start value makes the IES average repeatable between calls.
    Tarnel::uint2 seed = {123, 456};
    return Tarnel::drawTEA_uint2(seed);
}
} // namespace TarnelNext
