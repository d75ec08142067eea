#pragma once

// The small value types shared by the engines' host code and kernel sources.
// They are plain aggregates (trivially copyable, no constructors) so that they
// can live in Tarnel::Array and be copied byte for byte to the device.
#include "Math/Half.h"

#include <cstdint>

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
inline u8x4 make_u8x4(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }
} // namespace Tarnel
