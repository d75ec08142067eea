#pragma once

// The white colour a white-balance effect is given for a colour temperature.
#include <Math/VectorTypes.h>

namespace Tarnel
{
// The black-body colour of the temperature (at least 1000 K) scaled to unit
// length; a black-body colour of length 0 is returned unscaled.
float4 whiteFromTemperature(float kelvin);
} // namespace Tarnel
