#pragma once

// Builders of the colour filters (types 1, 2, 5, 6, 27, 29, 40).
#include "engine/Filter.h"

namespace fwx::catalogue
{
void BuildNormalization(Filter& filter);
void BuildGammaCorrection(Filter& filter);
void BuildColorSpace(Filter& filter);
void BuildHueSaturation(Filter& filter);
void BuildPosterize(Filter& filter);
void BuildRgbNoise(Filter& filter);
void BuildRemapRange(Filter& filter);
} // namespace fwx::catalogue
