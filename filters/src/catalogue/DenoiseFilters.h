#pragma once

// Builders of the denoising filter types: bilateral (12), local weighted
// regression (13), edge-avoiding wavelets (14) and median (30).
#include <cstddef>
#include <string>

namespace fwx
{
class Context;
class Filter;

namespace catalogue
{
void BuildBilateralDenoise(Filter& filter);
void BuildMedianDenoise(Filter& filter);
void BuildEawDenoise(Filter& filter);
void BuildLwrDenoise(Filter& filter);
// The characters of a device vendor text that are looked at.
inline constexpr size_t kVendorTextSize = 128;
// The regression's tile count per axis for a device vendor text: 8 when it
// names "NVIDIA Corporation", else 4.
unsigned LwrTileCount(const std::string& vendor);
} // namespace catalogue
} // namespace fwx
