#pragma once

// The filter catalogue: which type numbers are filter types, and the
// builder of each type whose family the library holds. Filter::BuildFilter
// dispatches through it.
#include "engine/Filter.h"

namespace fwx::catalogue
{
// One past the largest type number.
inline constexpr unsigned kTypeCount = 86;

// True for the 59 built numbers: 0 to 85 except 25, 42-47, 55-61, 64 and
// 66-77.
bool IsBuilt(unsigned type);
// The builder row of type; null for a number that is not built or whose
// family is not in the library.
FilterBuilder Builder(unsigned type);
// The roles of type in a join (Filter::JoinRole); every role for a number
// without a row.
uint32_t JoinRoles(unsigned type);
} // namespace fwx::catalogue
