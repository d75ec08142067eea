/*
 * Looks a name up in the process environment and optionally converts its text to a 32-bit integer.
 */
#include "Common/EnvVariable.h"

#include <cstdlib>

namespace TarnelNext
{
bool EnvVariable::isDefined(const char* name, int32_t* value)
{
    const char* text = name ? std::getenv(name) : nullptr;
    if (!text) return false;
    if (value) *value = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    return true;
}
} // namespace TarnelNext
