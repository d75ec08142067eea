#pragma once

// Builders of the denoising filter types: bilateral (12), local weighted
// regression (13), edge-avoiding wavelets (14) and median (30).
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
// The regression's tile count per axis for a device vendor text: 8 when it
// names "NVIDIA Corporation", else 4.
unsigned LwrTileCount(const std::string& vendor);
} // namespace catalogue
} // namespace fwx
