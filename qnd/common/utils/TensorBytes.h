#pragma once

// Tensor data as bytes: little-endian items (float32 and int32 in 4 bytes,
// float16 in 2), the data type kept beside the buffer by the caller.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <Ondrel_Brannox.h>

namespace QND {

using Bytes = std::vector<uint8_t>;

// Every value encoded as an item of `dtype`: floats to int32 are truncated
// toward zero and must then lie inside the int32 range (NaN is refused),
// floats to float16 drop the discarded mantissa bits, integers to float32
// and float16 round to nearest first. Undefined and other types are refused (internal error).
Bytes GetBytes(std::span<const float> values, _qnd_dtype dtype);
Bytes GetBytes(std::span<const int> values, _qnd_dtype dtype);

// GetBytes<float>(values, dtype) over any contiguous container of T.
template <class T, class Container = std::initializer_list<T>>
Bytes GetBytes(const Container& values, _qnd_dtype dtype)
{
    return GetBytes(std::span<const T>(std::data(values), std::size(values)), dtype);
}

// The first item of a float32 or float16 buffer as a float; a buffer
// shorter than one item is refused.
float GetFloatScalar(const Bytes& bytes, _qnd_dtype dtype);

// The destination replaced by the source's bytes read as items of the
// destination's type (no conversion); a partial item at the end is dropped.
template <class Item, class Source>
void AssignData(std::vector<Item>& destination, const Source& source)
{
    const void* data;
    size_t size;
    if constexpr (std::is_arithmetic_v<Source>) {
        data = &source;
        size = sizeof(Source);
    } else {
        using SourceItem = std::remove_cvref_t<decltype(*std::data(source))>;
        data = std::data(source);
        size = std::size(source) * sizeof(SourceItem);
    }
    destination.resize(size / sizeof(Item));
    if (!destination.empty())
        std::memcpy(destination.data(), data, destination.size() * sizeof(Item));
}

template <class Item, class Source>
void CopyBytes(std::vector<Item>& destination, const Source& source)
{
    AssignData(destination, source);
}

} // namespace QND
