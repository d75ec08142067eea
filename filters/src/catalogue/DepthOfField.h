#pragma once

// Builder of the depth-of-field filter type (51): the circle of confusion
// of a thin lens from a depth image, a bokeh gather over a disc of samples
// and a blend over the sharp input, in five passes through three private
// buffers.
#include <cstdint>

namespace fwx
{
class Filter;

namespace catalogue
{
void BuildDepthOfField(Filter& filter);

// The lens values the passes receive, for the parameters and an output of
// width x height.
struct LensArguments
{
    float focusD;
    float lensCoefficient;
    float maxCoCRadius;
    float maxCoCRadiusRCP;
    float aspectRCP;
};
LensArguments ComputeLensArguments(float focalL, float focusD, float aperture, uint32_t kernelSize, uint32_t width,
                                   uint32_t height);
} // namespace catalogue
} // namespace fwx
