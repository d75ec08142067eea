#pragma once

// The analytic sky model's published RGB data sets, per channel (0 red,
// 1 green, 2 blue).
//
// Configuration data: [albedo 0..1][turbidity 1..10][control point 0..5][value 0..8]
// Radiance data:      [albedo 0..1][turbidity 1..10][control point 0..5]
namespace Tarnel
{
constexpr int kSkyDataTurbidities = 10;
constexpr int kSkyDataControlPoints = 6;
constexpr int kSkyConfigValues = 9;
constexpr int kSkyConfigDataSize = 2 * kSkyDataTurbidities * kSkyDataControlPoints * kSkyConfigValues;
constexpr int kSkyRadianceDataSize = 2 * kSkyDataTurbidities * kSkyDataControlPoints;

extern const float* const kSkyConfigDataRgb[3];
extern const float* const kSkyRadianceDataRgb[3];
} // namespace Tarnel
