/*
 * Gives every shaded point the same direction, so neither the point nor the random numbers are
 * read, and the vector's length comes from the caller's distance.
 */
#include "Core/DirectionalLight.h"

#include <Math/Quaternion.h>
#include <Math/VectorMath.h>

namespace TarnelNext
{
DirectionalLight::DirectionalLight(uint32_t id) : LightBase(Tarnel::LIGHT_DIRECTIONAL, id)
{
    m_angle = 0.f;
}

float4 DirectionalLight::sample(const float4&, const float4&, const float3&, float4& toLight, float& pdf,
                                float distance, float) const
{
    toLight = Tarnel::qtRotate(getQuaternion(0), {0.f, 0.f, -1.f, 0.f}) * distance;
    pdf = 1.f;
    return m_intensity;
}
} // namespace TarnelNext
