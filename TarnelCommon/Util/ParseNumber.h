#pragma once

// Reading numbers out of text held in memory, independently of the locale.
//
// `parseNumber` reads one number that starts exactly at `p` the way stream
// extraction of the same type reads it: an optional sign, then digits (with a
// fraction and an exponent for floating point). It refuses what stream
// extraction refuses: "inf", "nan", hexadecimal, a value outside the type's
// range, and a minus sign before an unsigned number. On success `p` moves past
// the number; on failure `p` and `value` are unchanged.
#include <charconv>
#include <system_error>
#include <type_traits>

namespace Tarnel
{
template <typename T>
bool parseNumber(const char*& p, const char* end, T& value)
{
    // from_chars takes a minus sign but not a plus sign.
    const char* q = p;
    const char* digits = p;
    if (q != end && *q == '+')
        q = digits = p + 1;
    else if (std::is_signed_v<T> && q != end && *q == '-')
        digits = p + 1;
    // A number starts with a digit, or with '.' and a digit for floating
    // point.
    if (digits == end)
        return false;
    if (!(*digits >= '0' && *digits <= '9'))
    {
        if (!std::is_floating_point_v<T> || *digits != '.' || digits + 1 == end ||
            !(digits[1] >= '0' && digits[1] <= '9'))
            return false;
    }
    T parsed{};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(q, end, parsed, std::chars_format::general);
    else
        r = std::from_chars(q, end, parsed);
    if (r.ec != std::errc())
        return false;
    value = parsed;
    p = r.ptr;
    return true;
}
} // namespace Tarnel
