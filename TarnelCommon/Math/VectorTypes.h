#pragma once

// The small value types shared by the engines' host code and kernel sources.
// They are plain aggregates (trivially copyable, no constructors) so that they
// can live in Tarnel::Array and be copied byte for byte to the device.
#include "Math/Half.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarnel
{
struct float2
{
    float x, y;
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
};

// Texture coordinates u, v, w.
struct float3
{
    float x, y, z;
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
};

// Positions, normals and colours; 16-byte aligned like the device type.
struct alignas(16) float4
{
    float x, y, z, w;
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
};

struct int2
{
    int32_t x, y;
    int32_t& operator[](int i) { return (&x)[i]; }
    const int32_t& operator[](int i) const { return (&x)[i]; }
};

struct alignas(16) int4
{
    int32_t x, y, z, w;
    int32_t& operator[](int i) { return (&x)[i]; }
    const int32_t& operator[](int i) const { return (&x)[i]; }
};

struct uint2
{
    uint32_t x, y;
    uint32_t& operator[](int i) { return (&x)[i]; }
    const uint32_t& operator[](int i) const { return (&x)[i]; }
};

struct alignas(16) uint4
{
    uint32_t x, y, z, w;
    uint32_t& operator[](int i) { return (&x)[i]; }
    const uint32_t& operator[](int i) const { return (&x)[i]; }
};

struct half4
{
    half x, y, z, w;
};

// One RGBA8 texel.
struct u8x4
{
    uint8_t r, g, b, a;
    uint8_t& operator[](int i) { return (&r)[i]; }
    const uint8_t& operator[](int i) const { return (&r)[i]; }
};

// Three float4 rows (x, y, z used).
struct Matrix3x3
{
    float4 m_row[3];
};

static_assert(sizeof(float2) == 8);
static_assert(sizeof(float3) == 12);
static_assert(sizeof(float4) == 16 && alignof(float4) == 16);
static_assert(sizeof(int2) == 8);
static_assert(sizeof(int4) == 16);
static_assert(sizeof(uint2) == 8);
static_assert(sizeof(uint4) == 16);
static_assert(sizeof(half) == 2);
static_assert(sizeof(half4) == 8);
static_assert(sizeof(u8x4) == 4);
static_assert(sizeof(Matrix3x3) == 48);

inline float2 make_float2(float x, float y) { return {x, y}; }
inline float3 make_float3(float x, float y, float z) { return {x, y, z}; }
inline float4 make_float4(float x, float y, float z, float w = 0.f) { return {x, y, z, w}; }
inline int2 make_int2(int32_t x, int32_t y) { return {x, y}; }
inline int4 make_int4(int32_t x, int32_t y, int32_t z, int32_t w) { return {x, y, z, w}; }
inline uint2 make_uint2(uint32_t x, uint32_t y) { return {x, y}; }
inline uint4 make_uint4(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return {x, y, z, w}; }
inline half4 make_half4(float x, float y, float z, float w)
{
    return {half(x), half(y), half(z), half(w)};
}
// The four halves as floats, lane by lane what halfBitsToFloat32 gives (the
// half type's own table bits), in a few vector operations and no table read.
inline float4 half4ToFloat4(const half4& h)
{
#if defined(__SSE2__)
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&h));
    const __m128i v = _mm_unpacklo_epi16(raw, _mm_setzero_si128());
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x8000)), 16);
    const __m128i exponentField = _mm_set1_epi32(0x7c00 << 13);
    const __m128i rebias = _mm_set1_epi32((127 - 15) << 23);
    __m128i bits = _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x7fff)), 13);
    const __m128i exponent = _mm_and_si128(bits, exponentField);
    bits = _mm_add_epi32(bits, rebias);
    // Infinities and NaNs take the all-ones exponent.
    const __m128i infNan = _mm_cmpeq_epi32(exponent, exponentField);
    bits = _mm_add_epi32(bits, _mm_and_si128(infNan, _mm_set1_epi32((128 - 16) << 23)));
    // Zeros and subnormals: (2^-14 + m 2^-24) - 2^-14, exact.
    const __m128i small = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    const __m128 rescaled = _mm_sub_ps(_mm_castsi128_ps(_mm_add_epi32(bits, _mm_set1_epi32(1 << 23))),
                                       _mm_castsi128_ps(_mm_set1_epi32(113 << 23)));
    bits = _mm_or_si128(_mm_andnot_si128(small, bits), _mm_and_si128(small, _mm_castps_si128(rescaled)));
    float4 r;
    _mm_store_ps(&r.x, _mm_castsi128_ps(_mm_or_si128(bits, sign)));
    return r;
#else
    return {halfToFloat32(h.x), halfToFloat32(h.y), halfToFloat32(h.z), halfToFloat32(h.w)};
#endif
}

inline u8x4 make_u8x4(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }
} // namespace Tarnel
