#pragma once

// The light-sampler kinds shared by the CPU and GPU path tracers (the render
// option "lightsampler" carries the value).
#include <cstdint>

namespace Tarnel
{
enum LightSamplerType : uint32_t
{
    LIGHT_SAMPLER_RANDOM = 0,
    LIGHT_SAMPLER_POWER = 1,
    LIGHT_SAMPLER_SPLIT_RANDOM = 2,
    LIGHT_SAMPLER_SPLIT_POWER = 3,
};
} // namespace Tarnel
