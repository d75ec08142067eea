#pragma once

// The analytic RGB sky model in single precision: its state record, the
// cooking of a state from turbidity, ground albedo and solar elevation, and
// the radiance of one channel for a view direction given by its zenith angle
// and its angle to the sun.
#include <cstdint>
#include <memory>

namespace Tarnel
{
// The model's state; the RGB form fills the first three configurations and
// radiances (channels red, green, blue). The record is written as it stands
// into the sky light's device record.
struct ArHosekSkyModelState
{
    float configs[11][9];
    float radiances[11];
    float turbidity;
    float solar_radius;
    float emission_correction_factor_sky[11];
    float emission_correction_factor_sun[11];
    float albedo;
    float elevation;
};
static_assert(sizeof(ArHosekSkyModelState) == 544);

// Ranges the data sets cover; the cooking clamps its inputs to them.
constexpr float kSkyMinTurbidity = 1.f;
constexpr float kSkyMaxTurbidity = 10.f;
// Half of 0.51 degrees, in radians.
constexpr float kSkySolarRadius = 0.0044505894f;

// A state cooked for the given conditions. Turbidity is clamped to [1, 10],
// albedo to [0, 1] and elevation to [0, pi/2] (a NaN takes the lower end),
// so that the data sets are never read outside their blocks; the state
// records the values used. Fields the RGB form does not use are zero.
std::unique_ptr<ArHosekSkyModelState> arhosek_rgb_skymodelstate_alloc_init(float turbidity, float albedo,
                                                                           float elevation);

// Radiance of channel 0, 1 or 2 at zenith angle theta and sun angle gamma.
float arhosek_tristim_skymodel_radiance(const ArHosekSkyModelState* state, float theta, float gamma, int channel);

// Cooks one channel's nine configuration values (ArHosekSkyModel_CookConfiguration)
// and returns its radiance scale (ArHosekSkyModel_CookRadianceConfiguration);
// the inputs must already be inside the data sets' ranges.
void ArHosekSkyModel_CookConfiguration(const float* dataset, float* config, float turbidity, float albedo,
                                       float elevation);
float ArHosekSkyModel_CookRadianceConfiguration(const float* dataset, float turbidity, float albedo,
                                                float elevation);
} // namespace Tarnel
