/*
 * Offers the shared signed noise under shading-language names in one to three dimensions. Each
 * function divides the raw value by 0.7, and the unsigned ones also recentre it on 0.5.
 */
#include "Material/closures/Closures.h"

namespace Tarnel
{
namespace
{
// The signed noise of each dimension without the one-dimensional scale.
float rawNoise1d(float a) { return sgnoise1dUnscaled(a); }
float rawNoise2d(float a, float b) { return sgnoise2d(make_float2(a, b)); }
float rawNoise3d(float a, float b, float c) { return sgnoise3d(make_float4(a, b, c, 0.f)); }
// Zero noise gives 0.5; nothing is clamped, so a raw magnitude above 0.7 leaves the range 0 to 1.
float toUnsigned(float n) { return 0.5f - 0.5f * n / 0.7f; }
} // namespace

float sl_noise1d(float a) { return toUnsigned(rawNoise1d(a)); }
float sl_noise2d(float a, float b) { return toUnsigned(rawNoise2d(a, b)); }
float sl_noise3d(float a, float b, float c) { return toUnsigned(rawNoise3d(a, b, c)); }
float sl_snoise1d(float a) { return rawNoise1d(a) / 0.7f; }
float sl_snoise2d(float a, float b) { return rawNoise2d(a, b) / 0.7f; }
float sl_snoise3d(float a, float b, float c) { return rawNoise3d(a, b, c) / 0.7f; }
} // namespace Tarnel
