#pragma once

// Builder of the morphological anti-aliasing filter type (15): edges,
// blending weights and neighbourhood blending, once on the geometry images
// into an intermediate image and once on the colour into the output.
namespace fwx
{
class Filter;

namespace catalogue
{
void BuildMlaa(Filter& filter);
} // namespace catalogue
} // namespace fwx
