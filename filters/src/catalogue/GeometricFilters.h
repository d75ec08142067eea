#pragma once

// Builders of the geometric filter types: resampling (3), dynamic
// resampling with device-computed weights (36), flips (33, 34) and the
// clockwise quarter turn (35).
#include <cstdint>

namespace fwx
{
class Filter;

namespace catalogue
{
void BuildResample(Filter& filter);
void BuildDynamicResample(Filter& filter);
void BuildFlipVertical(Filter& filter);
void BuildFlipHorizontal(Filter& filter);
void BuildRotate(Filter& filter);

// The Lanczos resampler's plan for an input of s pixels on the axis of the
// weaker reduction to d pixels: the smallest pass count n >= 1 with
// s <= d x 4^n (d of 0 gives 1).
uint32_t LanczosPassCount(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh);
// The table of the last pass on one axis: source size against
// D = d x 4^(n - 1): 0 up to a ratio of 9/8, 1 up to 11/8, 2 up to 14/8,
// 3 up to 20/8, else 4.
uint32_t LanczosLastTable(uint32_t source, uint32_t d, uint32_t passes);
} // namespace catalogue
} // namespace fwx
