#pragma once

// The filter types built around a pass that is not an OpenCL kernel of this
// library: a user's network (50), the learned denoiser (62), the learned upscaler (63) and the external
// denoiser (78). The learned ones convert the input image into planes
// (1 x C x H x W) in private buffer 0, run the network into private buffer
// 1 and convert its planes into the output image.
namespace fwx
{
class Filter;
}

namespace fwx::catalogue
{
void BuildCustomModel(Filter& filter);
void BuildLearnedDenoise(Filter& filter);
void BuildLearnedUpscale(Filter& filter);
void BuildExternalDenoise(Filter& filter);
} // namespace fwx::catalogue
