/*
 * Turns turbidity, albedo and solar elevation into a small state from which radiance can be looked
 * up by angles alone. Clamping happens once, in arhosek_rgb_skymodelstate_alloc_init; the two
 * cooking functions then index the data sets unchecked. Both blend a quintic curve over elevation
 * with a bilinear mix over albedo and turbidity, one colour channel per call.
 */
#include "Light/SkyModel.h"

#include "ClKernels/SkyModelRadiance.h"
#include "Light/SkyModelDataRgb.h"

#include <cmath>

namespace Tarnel
{
namespace
{
constexpr float kHalfPi = 1.5707964f;

// Clamps to [lo, hi]; a NaN becomes lo.
float clampToRange(float v, float lo, float hi)
{
    // The negated comparison also catches a NaN, for which v >= lo is false.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// The six weights of the quintic Bernstein polynomial in x.
struct Bezier5
{
    float w[6];
    explicit Bezier5(float x)
    {
        // The weights sum to 1. At x = 0 only w[0] is left, so a sun on the horizon takes the
        // first control point alone; x = 1 takes the last.
        const float y = 1.f - x;
        w[0] = std::pow(y, 5.f);
        w[1] = 5.f * std::pow(y, 4.f) * x;
        w[2] = 10.f * std::pow(y, 3.f) * std::pow(x, 2.f);
        w[3] = 10.f * std::pow(y, 2.f) * std::pow(x, 3.f);
        w[4] = 5.f * y * std::pow(x, 4.f);
        w[5] = std::pow(x, 5.f);
    }
};

// The four (albedo, turbidity) corners around the conditions and their
// weights: blocks of the data set (offsets in units of one block) and the
// bilinear weight of each. The high-turbidity pair is absent at turbidity 10.
struct CookCorners
{
    int block[4];
    float weight[4];
    int count;

    CookCorners(float turbidity, float albedo)
    {
        // Turbidity 2.2 and albedo 0.7 give t = 2 and rem = 0.2: blocks 1, 11, 2 and 12 with
        // weights 0.24, 0.56, 0.06 and 0.14, which sum to 1. A turbidity below 1 would give block
        // -1.
        const int t = static_cast<int>(turbidity);
        const float rem = turbidity - static_cast<float>(t);
        block[0] = t - 1;
        weight[0] = (1.f - albedo) * (1.f - rem);
        block[1] = kSkyDataTurbidities + t - 1;
        weight[1] = albedo * (1.f - rem);
        count = 2;
        // At turbidity 10 rem is 0, and block[3] would be 20, past the last block, 19.
        if (t == kSkyDataTurbidities)
            return;
        block[2] = t;
        weight[2] = (1.f - albedo) * rem;
        block[3] = kSkyDataTurbidities + t;
        weight[3] = albedo * rem;
        count = 4;
    }
};

float elevationParameter(float elevation)
{
    // The cube root spends more of the curve on low suns: an eighth of the way up already gives
    // 0.5. A negative elevation would give a NaN.
    return std::pow(elevation / kHalfPi, 1.f / 3.f);
}
} // namespace

void ArHosekSkyModel_CookConfiguration(const float* dataset, float* config, float turbidity, float albedo,
                                       float elevation)
{
    const Bezier5 b(elevationParameter(elevation));
    const CookCorners corners(turbidity, albedo);
    constexpr int kBlock = kSkyDataControlPoints * kSkyConfigValues;
    for (int i = 0; i < kSkyConfigValues; ++i)
        config[i] = 0.f;
    for (int k = 0; k < corners.count; ++k)
    {
        // A block is 6 x 9 = 54 floats, so block 11 starts at float 594.
        const float* m = dataset + kBlock * corners.block[k];
        for (int i = 0; i < kSkyConfigValues; ++i)
        {
            float v = 0.f;
            for (int p = 0; p < kSkyDataControlPoints; ++p)
                v += b.w[p] * m[i + kSkyConfigValues * p];
            config[i] += corners.weight[k] * v;
        }
    }
}

float ArHosekSkyModel_CookRadianceConfiguration(const float* dataset, float turbidity, float albedo,
                                                float elevation)
{
    const Bezier5 b(elevationParameter(elevation));
    const CookCorners corners(turbidity, albedo);
    float result = 0.f;
    for (int k = 0; k < corners.count; ++k)
    {
        // Radiance blocks hold one float per control point, so block 11 starts at float 66.
        const float* m = dataset + kSkyDataControlPoints * corners.block[k];
        float v = 0.f;
        for (int p = 0; p < kSkyDataControlPoints; ++p)
            v += b.w[p] * m[p];
        result += corners.weight[k] * v;
    }
    return result;
}

std::unique_ptr<ArHosekSkyModelState> arhosek_rgb_skymodelstate_alloc_init(float turbidity, float albedo,
                                                                           float elevation)
{
    // make_unique zeroes the record, which keeps the channels and correction factors not filled
    // below at 0.
    auto state = std::make_unique<ArHosekSkyModelState>();
    turbidity = clampToRange(turbidity, kSkyMinTurbidity, kSkyMaxTurbidity);
    albedo = clampToRange(albedo, 0.f, 1.f);
    elevation = clampToRange(elevation, 0.f, kHalfPi);
    state->solar_radius = kSkySolarRadius;
    state->turbidity = turbidity;
    state->albedo = albedo;
    state->elevation = elevation;
    for (int channel = 0; channel < 3; ++channel)
    {
        ArHosekSkyModel_CookConfiguration(kSkyConfigDataRgb[channel], state->configs[channel], turbidity, albedo,
                                          elevation);
        state->radiances[channel] =
            ArHosekSkyModel_CookRadianceConfiguration(kSkyRadianceDataRgb[channel], turbidity, albedo, elevation);
    }
    return state;
}

float arhosek_tristim_skymodel_radiance(const ArHosekSkyModelState* state, float theta, float gamma, int channel)
{
    return gm::skyModelRadiance(state->configs[channel], state->radiances[channel], theta, gamma);
}
} // namespace Tarnel
