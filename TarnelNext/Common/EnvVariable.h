#pragma once

// The one way the second engine reads its environment switches.
#include <cstdint>

namespace TarnelNext
{
class EnvVariable
{
public:
    // True when the environment holds name (an empty value counts as set).
    // Then, when value is not null, the value text read as a base-10 integer
    // the way strtol reads it (leading blanks and a sign, up to the first
    // non-digit; no digits give 0), cut to 32 bits, is stored there. An
    // unset variable leaves *value as it was, so callers preset their default.
    static bool isDefined(const char* name, int32_t* value = nullptr);
};
} // namespace TarnelNext
