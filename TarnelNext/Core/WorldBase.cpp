/*
 * Grows copies of the world box corners to take in the camera, leaving m_aabb as it is; sides of
 * 2, 4 and 10 give 15 unless minimum is larger.
 */
#include "Core/WorldBase.h"

#include "Core/Camera.h"

#include <algorithm>

namespace TarnelNext
{
float WorldBase::updateWorldExtent(const Camera* camera, float minimum) const
{
    float4 hi = m_aabb.m_max, lo = m_aabb.m_min;
    if (camera)
    {
        float4 position;
        camera->getF4("position", position);
        hi = Tarnel::max(hi, position);
        lo = Tarnel::min(lo, position);
    }
    const float4 side = hi - lo;
    float largest = side.x;
    if (side.y > largest) largest = side.y;
    if (side.z > largest) largest = side.z;
    return std::max(minimum, 1.5f * largest);
}
} // namespace TarnelNext
