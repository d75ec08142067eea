#pragma once

#include <cstdint>

namespace Tarnel
{
// Light kinds of both engines, numbered as the device code numbers them.
// The sphere and disk lights are the second engine's.
enum LightType : int32_t
{
    LIGHT_POINT = 0,
    LIGHT_SPOT = 1,
    LIGHT_DIRECTIONAL = 2,
    LIGHT_UNIFORM = 3, // device only
    LIGHT_MESH = 4,
    LIGHT_IBL = 5,
    LIGHT_GONIOPHOTO = 6,
    LIGHT_SKY = 7,
    LIGHT_SPHERE = 8,
    LIGHT_DISK = 9,
};
} // namespace Tarnel
