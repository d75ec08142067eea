#pragma once

// A record of type T that starts as T{} makes it, copied in 16-byte blocks
// from one such record made at load time instead of being built in place.
//
// The path loop starts a few records of a hundred bytes and more per sample
// or per vertex (the vertex record, the shading inputs, the camera sample).
// Built in place the compiler zeroes them with a string store, which costs
// more to start than these copies take and whose data the loads that follow
// at once cannot be forwarded, so they wait for it to complete.
#include <cstddef>
#include <type_traits>
#include <utility>

#include <emmintrin.h>

namespace Tarnel::RtEmbreePtImpl
{
template <typename T>
inline const T kFreshRecordInitial{};

template <typename T>
union FreshRecord
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(sizeof(T) % 16 == 0 && alignof(T) >= 16);

    FreshRecord() { reset(); }

    // Back to T{}.
    void reset() { copyBlocks(std::make_index_sequence<sizeof(T) / 16>()); }

    T value;

private:
    template <size_t... k>
    void copyBlocks(std::index_sequence<k...>)
    {
        const auto* from = reinterpret_cast<const __m128i*>(&kFreshRecordInitial<T>);
        auto* to = reinterpret_cast<__m128i*>(&value);
        (_mm_store_si128(to + k, _mm_load_si128(from + k)), ...);
    }
};
} // namespace Tarnel::RtEmbreePtImpl
