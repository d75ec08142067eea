// Type ids of property values.
//
// A property records the type of its value as a 64-bit id computed from the
// platform's run-time type name, which is the same string in every library of
// the system; two values have the same type exactly when their ids are equal.
#pragma once

#include <atomic>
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

// The computed id of T, cached once worked out; zero until then. Zero is
// constant-initialised, so it holds before any code of the library runs,
// even during other objects' static initialisation.
template <typename T>
inline uint64_t cachedTypeId = 0;

// Works out the id of T and caches it. Threads racing here all store the
// same value.
template <typename T>
[[gnu::noinline, gnu::cold]] uint64_t CacheTypeId() noexcept
{
    const uint64_t id = ComputeTypeId(typeid(T).name());
    std::atomic_ref<uint64_t>(cachedTypeId<T>).store(id, std::memory_order_relaxed);
    return id;
}

// The type id of T (top-level const and volatile ignored, as typeid does).
// Every property look-up compares against it, so the cached id is read with
// one load at each caller; the first use works it out. (An id that hashed to
// zero would only be worked out again on every use.)
template <typename T>
inline uint64_t TypeIdOf() noexcept
{
    using U = std::remove_cv_t<T>;
    const uint64_t id = std::atomic_ref<uint64_t>(cachedTypeId<U>).load(std::memory_order_relaxed);
    return id != 0 ? id : CacheTypeId<U>();
}

// The id of T as far as this library has worked it out: zero until the
// first TypeIdOf<T>(). For a fast path that compares ids without calling
// anything; a zero sends it to its general path, which uses TypeIdOf.
template <typename T>
inline uint64_t CachedTypeIdOf() noexcept
{
    return std::atomic_ref<uint64_t>(cachedTypeId<std::remove_cv_t<T>>).load(std::memory_order_relaxed);
}

} // namespace ObrinSG
