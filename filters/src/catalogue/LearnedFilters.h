#pragma once

// The filter types built around a pass that is not an OpenCL kernel of this
// library: the external denoiser (78).
namespace fwx
{
class Filter;
}

namespace fwx::catalogue
{
void BuildExternalDenoise(Filter& filter);
} // namespace fwx::catalogue
