#include "Renderer/PostEffectWhite.h"

#include <cmath>

#include <Color/ColorUtils.h>

namespace Tarnel
{
float4 whiteFromTemperature(float kelvin)
{
    // Temperatures at or below 1000 K (and NaN) are taken as 1000 K.
    const float t = kelvin > 1000.0f ? kelvin : 1000.0f;
    float4 c = ColorUtils::blackbodyRGB(t);
    const float length = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    if (length > 0.0f)
    {
        const float scale = 1.0f / length;
        c.x *= scale;
        c.y *= scale;
        c.z *= scale;
    }
    return c;
}
} // namespace Tarnel
