#pragma once

// Writes a fresh ray record in place, in six 16-byte stores: origin and
// direction xyz (w 0), the segment, time and mask, no hit, engine word 0.
// setRay is this record with every mask bit set.
//
// The path loop builds a ray and at once reads it back 16 bytes at a time
// (the adapter's range test, the copies into embree's record and into a
// callee's parameter). A record written field by field cannot be forwarded
// to such a load and stalls it until the stores retire; written in whole
// 16-byte blocks it is.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "Math/VectorTypes.h"
#include "World/cpu/ERay.h"

namespace Tarnel::RtEmbreeImpl
{
inline void buildRay(ERay& ray, const float4& origin, const float4& direction, float tnear, float tfar,
                     float time, uint32_t mask)
{
    static_assert(offsetof(ERay, dir) == 16 && offsetof(ERay, tnear) == 32 && offsetof(ERay, Ng) == 48);
    static_assert(offsetof(ERay, u) == 64 && offsetof(ERay, instID) == 80 && sizeof(ERay) == 96);
    const __m128 xyzMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    float maskBits;
    std::memcpy(&maskBits, &mask, sizeof maskBits);
    char* const base = reinterpret_cast<char*>(&ray);
    _mm_store_ps(reinterpret_cast<float*>(base), _mm_and_ps(_mm_load_ps(&origin.x), xyzMask));
    _mm_store_ps(reinterpret_cast<float*>(base + 16),
                 _mm_and_ps(_mm_load_ps(&direction.x), xyzMask));
    _mm_store_ps(reinterpret_cast<float*>(base + 32), _mm_setr_ps(tnear, tfar, time, maskBits));
    // Normal and its padding 0; u, v 0 and no geometry or primitive; no
    // instance, padding and engine word 0.
    _mm_store_si128(reinterpret_cast<__m128i*>(base + 48), _mm_setzero_si128());
    _mm_store_si128(reinterpret_cast<__m128i*>(base + 64), _mm_setr_epi32(0, 0, -1, -1));
    _mm_store_si128(reinterpret_cast<__m128i*>(base + 80), _mm_setr_epi32(-1, 0, 0, 0));
}
} // namespace Tarnel::RtEmbreeImpl
