#pragma once

// Reading the filter's user parameters by position, as the learned passes
// do: a position the list does not have, or a value of another type, is the
// invalid-parameter error of every parameter read.
#include "engine/FilterParameter.h"

#include <memory>
#include <vector>

namespace fwx::ai
{
using UserParameters = std::vector<std::shared_ptr<FilterParameter>>;

// FWX_ERROR_INVALID_PARAMETER "Parameter was not set, or type mismatch"
// when params has no parameter at index.
const FilterParameter& UserParameter(const UserParameters& params, size_t index);
// Whether the parameter at index holds an image (false past the end).
bool HoldsImage(const UserParameters& params, size_t index);
} // namespace fwx::ai
