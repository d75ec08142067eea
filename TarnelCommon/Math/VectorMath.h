#pragma once

// Component-wise arithmetic and the few geometric helpers on the small vector
// types. All four lanes of a float4 take part; callers that use x, y, z only
// keep w at 0.
#include "Math/VectorTypes.h"

#include <algorithm>
#include <cmath>

namespace Tarnel
{
// Each operator is written out lane by lane: the compiler keeps a float4 in
// one register and uses the packed instructions, which give every lane the
// same result as the scalar operation (a loop over the lanes was kept as a
// loop through memory inside large functions).
#define TN_LANES2(E) E(x), E(y)
#define TN_LANES3(E) E(x), E(y), E(z)
#define TN_LANES4(E) E(x), E(y), E(z), E(w)
#define TN_LANE_ADD(c) a.c + b.c
#define TN_LANE_SUB(c) a.c - b.c
#define TN_LANE_MUL(c) a.c * b.c
#define TN_LANE_DIV(c) a.c / b.c
#define TN_LANE_MULS(c) a.c * s
#define TN_LANE_DIVS(c) a.c / s
#define TN_LANE_NEG(c) -a.c
#define TN_LANE_MIN(c) std::min(a.c, b.c)
#define TN_LANE_MAX(c) std::max(a.c, b.c)
#define TN_VECTOR_OPS(T, S, N)                                                                     \
    inline T operator+(const T& a, const T& b) { return T{TN_LANES##N(TN_LANE_ADD)}; }            \
    inline T operator-(const T& a, const T& b) { return T{TN_LANES##N(TN_LANE_SUB)}; }            \
    inline T operator*(const T& a, const T& b) { return T{TN_LANES##N(TN_LANE_MUL)}; }            \
    inline T operator/(const T& a, const T& b) { return T{TN_LANES##N(TN_LANE_DIV)}; }            \
    inline T operator*(const T& a, S s) { return T{TN_LANES##N(TN_LANE_MULS)}; }                  \
    inline T operator*(S s, const T& a) { return a * s; }                                          \
    inline T operator/(const T& a, S s) { return T{TN_LANES##N(TN_LANE_DIVS)}; }                  \
    inline T operator-(const T& a) { return T{TN_LANES##N(TN_LANE_NEG)}; }                        \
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
    inline T min(const T& a, const T& b) { return T{TN_LANES##N(TN_LANE_MIN)}; }                  \
    inline T max(const T& a, const T& b) { return T{TN_LANES##N(TN_LANE_MAX)}; }

TN_VECTOR_OPS(float2, float, 2)
TN_VECTOR_OPS(float3, float, 3)
TN_VECTOR_OPS(float4, float, 4)
TN_VECTOR_OPS(int2, int32_t, 2)
TN_VECTOR_OPS(int4, int32_t, 4)
#undef TN_VECTOR_OPS
#undef TN_LANES2
#undef TN_LANES3
#undef TN_LANES4
#undef TN_LANE_ADD
#undef TN_LANE_SUB
#undef TN_LANE_MUL
#undef TN_LANE_DIV
#undef TN_LANE_MULS
#undef TN_LANE_DIVS
#undef TN_LANE_NEG
#undef TN_LANE_MIN
#undef TN_LANE_MAX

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
