#pragma once

// Binding an image, or joining a filter, to a named input of a filter: the
// work of fwxImageFilterSetParameterImage, which queue attachment also uses
// for "srcBuffer" and "dstBuffer". Raises FWX_ERROR_INVALID_FILTER for a
// filter handle that is not one, FWX_ERROR_INVALID_FILTER_ARGUMENT_NAME for
// a null name, FWX_ERROR_INVALID_IMAGE for an image handle that is neither
// a listed image nor a listed filter.
#include <Ferrow.h>

#include <cstdint>
#include <string>

namespace fwx::api
{
void ImageFilterSetParameterImage(fwx_image_filter filter, const char* name, fwx_image image);
}

namespace StringUtils
{
// The short name of a filter type ("GAUSSIAN_BLUR" for 4), "UNKNOWN" with a
// WARN line for a number without one; it names the trace variable of a new
// filter.
std::string ToFilterTypeString(uint32_t type);
} // namespace StringUtils
