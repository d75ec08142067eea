#pragma once

// Conversions of values read from model files and host records to the
// narrower types of the operation records: the plain cast, the checked
// form that refuses any value the cast would change, and whole lists.

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/Exception.h"

namespace QND {

// The plain conversion: integers keep their low bits, floats are truncated
// toward zero. A float outside the target's range is undefined here: use
// Narrow for values from outside.
template <class To, class From>
To NarrowCast(From value)
{
    return static_cast<To>(value);
}

namespace Details {

// Whether converting the value to To and back gives the value itself. The
// range is tested before any conversion, so NaN, infinities and values
// outside the target never reach an undefined cast.
template <class To, class From>
bool NarrowKeepsValue(From value)
{
    if constexpr (std::is_integral_v<To> && std::is_integral_v<From>) {
        return std::in_range<To>(value);
    } else if constexpr (std::is_integral_v<To>) {
        // Powers of two: exact in every floating type.
        constexpr long double kLow = static_cast<long double>(std::numeric_limits<To>::min());
        constexpr long double kHigh = static_cast<long double>(std::numeric_limits<To>::max()) + 1.0L;
        const long double wide = value;
        return wide >= kLow && wide < kHigh && std::trunc(wide) == wide;
    } else {
        // Floating targets: NaN never equals itself.
        return static_cast<From>(static_cast<To>(value)) == value;
    }
}

} // namespace Details

// The value in type To, or "Could not apply narrow cast for <value>"
// (internal error) when the conversion would change it.
template <class To, class From>
To Narrow(From value)
{
    if (!Details::NarrowKeepsValue<To>(value))
        throw Exception() << "Could not apply narrow cast for " << value;
    return NarrowCast<To>(value);
}

// Every item of the source through Narrow, in order; the first refused item
// ends the conversion and nothing is returned.
template <class To, class Source>
std::vector<To> AsVector(const Source& source)
{
    using From = std::remove_cvref_t<decltype(*std::begin(source))>;
    std::vector<To> result;
    result.reserve(static_cast<size_t>(std::distance(std::begin(source), std::end(source))));
    for (const From& item : source)
        result.push_back(Narrow<To>(item));
    return result;
}

template <class To, class From>
std::vector<To> AsVector(std::initializer_list<From> source)
{
    return AsVector<To, std::initializer_list<From>>(source);
}

} // namespace QND
