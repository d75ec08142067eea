#pragma once

// Clamping narrowings for ONNX Slice bounds, where out-of-range sentinels
// (the largest 64-bit value for "to the end") are normal; every other value
// from a model file is narrowed with a check instead.

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

namespace QND::ONNXGraph {

// The value clamped into the range of To.
template <class To, class From>
To NarrowClip(From value)
{
    constexpr From kLow = static_cast<From>(std::numeric_limits<To>::min());
    constexpr From kHigh = static_cast<From>(std::numeric_limits<To>::max());
    return static_cast<To>(std::clamp(value, kLow, kHigh));
}

// Every item of the source clamped into the range of To.
template <class To, class Source>
std::vector<To> AsClippedVector(const Source& source)
{
    std::vector<To> result;
    result.reserve(static_cast<size_t>(std::distance(std::begin(source), std::end(source))));
    for (const auto& item : source)
        result.push_back(NarrowClip<To>(item));
    return result;
}

} // namespace QND::ONNXGraph
