#pragma once

// The value of a filter parameter: one of 24 alternatives, or empty. The
// alternative's number is the parameter type number of the interface:
//
//   0-5    float, float2, float3, float4, float8, float16
//   6-11   uint, uint2, uint3, uint4, uint8, uint16      (32-bit unsigned)
//   12-17  int, int2, int3, int4, int8, int16            (32-bit signed)
//   18     an object handle (image or filter; not owned, may be null)
//   19     a text (owned copy)
//   20-23  lists of floats, unsigned, signed and object handles
//
// The fixed alternatives 0 to 18 live inline, so storing them allocates
// nothing; an empty value reports the type number 4294967295.
#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace fwx
{
class Object;

using float2 = std::array<float, 2>;
using float3 = std::array<float, 3>;
using float4 = std::array<float, 4>;
using float8 = std::array<float, 8>;
using float16 = std::array<float, 16>;
using uint2 = std::array<uint32_t, 2>;
using uint3 = std::array<uint32_t, 3>;
using uint4 = std::array<uint32_t, 4>;
using uint8 = std::array<uint32_t, 8>;
using uint16 = std::array<uint32_t, 16>;
using int2 = std::array<int32_t, 2>;
using int3 = std::array<int32_t, 3>;
using int4 = std::array<int32_t, 4>;
using int8 = std::array<int32_t, 8>;
using int16 = std::array<int32_t, 16>;
using FloatList = std::vector<float>;
using UintList = std::vector<uint32_t>;
using IntList = std::vector<int32_t>;
using ObjectList = std::vector<Object*>;

// Index 0 is the empty value; alternative n is at index n + 1.
using ParameterVariant =
    std::variant<std::monostate, float, float2, float3, float4, float8, float16, uint32_t, uint2, uint3, uint4, uint8,
                 uint16, int32_t, int2, int3, int4, int8, int16, Object*, std::string, FloatList, UintList, IntList,
                 ObjectList>;

inline constexpr uint32_t kParameterTypeCount = 24;
inline constexpr uint32_t kEmptyParameterType = 0xFFFFFFFFu;
// The alternatives that have a kernel type name.
inline constexpr uint32_t kFixedParameterTypeCount = 19;

namespace detail
{
template <class T, class Variant>
struct AlternativeIndex;
template <class T, class... Alternatives>
struct AlternativeIndex<T, std::variant<Alternatives...>>
{
    static constexpr size_t count = (size_t(std::is_same_v<T, Alternatives>) + ...);
    static constexpr size_t index = [] {
        constexpr bool same[] = {std::is_same_v<T, Alternatives>...};
        for (size_t i = 0; i < sizeof...(Alternatives); ++i)
            if (same[i])
                return i;
        return size_t(0);
    }();
};
} // namespace detail

// The 24 alternatives (not the empty state).
template <class T>
concept ParameterAlternative = detail::AlternativeIndex<T, ParameterVariant>::count == 1 &&
                               detail::AlternativeIndex<T, ParameterVariant>::index > 0;

// The type number of alternative T.
template <ParameterAlternative T>
inline constexpr uint32_t ParameterTypeOf = uint32_t(detail::AlternativeIndex<T, ParameterVariant>::index - 1);

class ParameterValue
{
public:
    // Empty.
    ParameterValue() = default;
    // Holds exactly the alternative T: no conversion between alternatives.
    template <ParameterAlternative T>
    ParameterValue(T value) : m_value(std::move(value))
    {
    }
    // A text.
    ParameterValue(const char* text) : m_value(std::string(text ? text : "")) {}

    // The alternative's number, kEmptyParameterType when empty.
    uint32_t Type() const
    {
        return m_value.index() == 0 ? kEmptyParameterType : static_cast<uint32_t>(m_value.index() - 1);
    }
    bool IsEmpty() const { return m_value.index() == 0; }

    template <class T>
    const T* Get() const
    {
        return std::get_if<T>(&m_value);
    }
    template <class T>
    T* Get()
    {
        return std::get_if<T>(&m_value);
    }
    const ParameterVariant& Variant() const { return m_value; }

    // Same alternative and same content (floats by ==, so NaN never equals).
    bool operator==(const ParameterValue& other) const { return m_value == other.m_value; }

private:
    ParameterVariant m_value;
};

// The held value of alternative T; FWX_ERROR_INVALID_PARAMETER "Parameter
// was not set, or type mismatch" for another alternative or an empty value.
template <ParameterAlternative T>
T GetValue(const ParameterValue& value);

// The kernel type names of alternatives 0 to 18 ("float" ... "int16",
// "srcBufferType").
extern const char* const ParametersValueTypeNames[kFixedParameterTypeCount];
} // namespace fwx
