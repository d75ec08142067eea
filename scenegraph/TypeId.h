// Type ids of property values.
//
// A property records the type of its value as a 64-bit id computed from the
// platform's run-time type name, which is the same string in every library of
// the system; two values have the same type exactly when their ids are equal.
#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>

namespace ObrinSG {

// djb2 with xor over the bytes of a type name: h = 5381, then
// h = (h * 33) ^ c for every byte up to the terminating zero, in wrapping
// 64-bit arithmetic. A leading '*' (the platform's mark on types private to
// one library) is skipped.
constexpr uint64_t ComputeTypeId(const char* name) noexcept
{
    uint64_t h = 5381;
    if (*name == '*') ++name;
    for (; *name != '\0'; ++name)
        h = (h * 33) ^ static_cast<uint64_t>(static_cast<unsigned char>(*name));
    return h;
}

// The type id of T (top-level const and volatile ignored, as typeid does).
template <typename T>
uint64_t TypeIdOf() noexcept
{
    static const uint64_t id = ComputeTypeId(typeid(std::remove_cv_t<T>).name());
    return id;
}

} // namespace ObrinSG
