#pragma once

// The CPU build of the closure library: the shared closure and noise sources
// compiled as C++ into the engine (functions in the global namespace, vectors
// of type Tarnel::float4, the sample generator a Tarnel::RandomNumberGenBase).
#include "ClKernels/ClosureCommon.h"
#include "ClKernels/ClosureNoise.h"
#include "ClKernels/ClosuresDiffuse.h"
#include "ClKernels/ClosuresMicrofacet.h"
#include "ClKernels/ClosuresMicrofacetAniso.h"

namespace Tarnel
{
// The lattice tables under the engine's namespace as well.
using ::G;
using ::P;

// Noise under shading-language names, scaled by 1/0.7 in every dimension and
// not clamped (unlike the device names).
float sl_noise1d(float a);
float sl_noise2d(float a, float b);
float sl_noise3d(float a, float b, float c);
float sl_snoise1d(float a);
float sl_snoise2d(float a, float b);
float sl_snoise3d(float a, float b, float c);
} // namespace Tarnel
