#pragma once

// Component-wise arithmetic and the few geometric helpers on the small vector
// types. All four lanes of a float4 take part; callers that use x, y, z only
// keep w at 0.
#include "Math/VectorTypes.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
#define TN_VECTOR_OPS(T, S, N)                                                                     \
    inline T operator+(const T& a, const T& b)                                                     \
    {                                                                                              \
        T r;                                                                                       \
        for (int i = 0; i < N; ++i) r[i] = a[i] + b[i];                                            \
        return r;                                                                                  \
    }                                                                                              \
    inline T operator-(const T& a, const T& b)                                                     \
    {                                                                                              \
        T r;                                                                                       \
        for (int i = 0; i < N; ++i) r[i] = a[i] - b[i];                                            \
        return r;                                                                                  \
    }                                                                                              \
    inline T operator*(const T& a, const T& b)                                                     \
    {                                                                                              \
        T r;                                                                                       \
        for (int i = 0; i < N; ++i) r[i] = a[i] * b[i];                                            \
        return r;                                                                                  \
    }                                                                                              \
    inline T operator/(const T& a, const T& b)                                                     \
    {                                                                                              \
        T r;                                                                                       \
        for (int i = 0; i < N; ++i) r[i] = a[i] / b[i];                                            \
        return r;                                                                                  \
    }                                                                                              \
    inline T operator*(const T& a, S s)                                                            \
    {                                                                                              \
        T r;                                                                                       \
        for (int i = 0; i < N; ++i) r[i] = a[i] * s;                                               \
        return r;                                                                                  \
    }                                                                                              \
    inline T operator*(S s, const T& a) { return a * s; }                                          \
    inline T operator/(const T& a, S s)                                                            \
    {                                                                                              \
        T r;                                                                                       \
        for (int i = 0; i < N; ++i) r[i] = a[i] / s;                                               \
        return r;                                                                                  \
    }                                                                                              \
    inline T operator-(const T& a)                                                                 \
    {                                                                                              \
        T r;                                                                                       \
        for (int i = 0; i < N; ++i) r[i] = -a[i];                                                  \
        return r;                                                                                  \
    }                                                                                              \
    inline T& operator+=(T& a, const T& b) { return a = a + b; }                                   \
    inline T& operator-=(T& a, const T& b) { return a = a - b; }                                   \
    inline T& operator*=(T& a, const T& b) { return a = a * b; }                                   \
    inline T& operator*=(T& a, S s) { return a = a * s; }                                          \
    inline T& operator/=(T& a, S s) { return a = a / s; }                                          \
    inline bool operator==(const T& a, const T& b)                                                 \
    {                                                                                              \
        for (int i = 0; i < N; ++i)                                                                \
            if (!(a[i] == b[i])) return false;                                                     \
        return true;                                                                               \
    }                                                                                              \
    inline bool operator!=(const T& a, const T& b) { return !(a == b); }                           \
    inline T min(const T& a, const T& b)                                                           \
    {                                                                                              \
        T r;                                                                                       \
        for (int i = 0; i < N; ++i) r[i] = std::min(a[i], b[i]);                                  \
        return r;                                                                                  \
    }                                                                                              \
    inline T max(const T& a, const T& b)                                                           \
    {                                                                                              \
        T r;                                                                                       \
        for (int i = 0; i < N; ++i) r[i] = std::max(a[i], b[i]);                                   \
        return r;                                                                                  \
    }

TN_VECTOR_OPS(float2, float, 2)
TN_VECTOR_OPS(float3, float, 3)
TN_VECTOR_OPS(float4, float, 4)
TN_VECTOR_OPS(int2, int32_t, 2)
TN_VECTOR_OPS(int4, int32_t, 4)
#undef TN_VECTOR_OPS

// Geometric helpers on the x, y, z lanes of a float4.
inline float dot3(const float4& a, const float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float4 cross3(const float4& a, const float4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f};
}
inline float length3(const float4& a) { return std::sqrt(dot3(a, a)); }
inline float4 normalize3(const float4& a)
{
    const float l = length3(a);
    return l > 0.f ? float4{a.x / l, a.y / l, a.z / l, 0.f} : float4{0.f, 0.f, 0.f, 0.f};
}
inline float dot(const float2& a, const float2& b) { return a.x * b.x + a.y * b.y; }
} // namespace Tarnel
