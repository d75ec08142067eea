#pragma once

// The slots of the per-purpose environment-light table: each holds the uid
// of the environment light used for that purpose (the light itself when the
// slot has no override).
#include <cstdint>

namespace TarnelNext
{
enum IblOverride : uint32_t
{
    IBL_ITSELF = 0,
    IBL_OVERRIDE_BACKGROUND = 1,
    IBL_OVERRIDE_REFLECTION = 2,
    IBL_OVERRIDE_REFRACTION = 3,
    IBL_OVERRIDE_TRANSPARENCY = 4,
    IBL_OVERRIDE_COUNT = 5,
};
} // namespace TarnelNext
