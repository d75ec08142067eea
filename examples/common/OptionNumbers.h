#pragma once

// Numbers of the sample hosts' command lines, read whole or refused.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace samplecommon
{
// A decimal number in [low, high] that is the whole text; false (value
// unchanged) for anything else, a sign included.
inline bool parseUnsigned(const char* text, unsigned long low, unsigned long high, uint32_t& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || text[0] == '+' || parsed < low ||
        parsed > high)
        return false;
    value = uint32_t(parsed);
    return true;
}

// A finite number above 0 and at most `high` that is the whole text.
inline bool parsePositive(const char* text, float high, float& value)
{
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed) || !(parsed > 0.0f) || parsed > high)
        return false;
    value = parsed;
    return true;
}
} // namespace samplecommon
