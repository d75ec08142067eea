#pragma once

// Vector forms of the shading-frame steps of the host hit fill: two
// directions go through the same operations of the kernel texts side by
// side, one per lane, without passing through memory. Every lane computes
// what the scalar texts compute, operation for operation and in the same
// order (SSE arithmetic rounds each operation as the scalar form does, and
// no multiply-add is formed), so the results are the same floats bit for
// bit. Without SSE2 the scalar texts themselves run.
#include "Core/KernelLibrary.h"

#include <cfloat>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TarnelNext
{
#if defined(__SSE2__)
namespace hitfill
{
// Lanes of a where m is set, of b elsewhere.
TN_FORCE_INLINE __m128 select(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }

TN_FORCE_INLINE __m128 absLanes(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.f), v); }

// The components of up to four directions, one direction per lane.
struct Lanes3
{
    __m128 x, y, z, w;
};

TN_FORCE_INLINE Lanes3 transpose(float4 a, float4 b)
{
    Lanes3 r{_mm_load_ps(&a.x), _mm_load_ps(&b.x), _mm_setzero_ps(), _mm_setzero_ps()};
    _MM_TRANSPOSE4_PS(r.x, r.y, r.z, r.w);
    return r;
}

TN_FORCE_INLINE void untranspose(Lanes3 v, float4& a, float4& b)
{
    _MM_TRANSPOSE4_PS(v.x, v.y, v.z, v.w);
    _mm_store_ps(&a.x, v.x);
    _mm_store_ps(&b.x, v.y);
}

// normalize3 of every lane: all four components scaled by 1 / |xyz|, the
// vector unchanged where that length is 0.
TN_FORCE_INLINE Lanes3 normalize(Lanes3 v)
{
    const __m128 l = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z)));
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.f), l);
    const __m128 keep = _mm_cmpeq_ps(l, _mm_setzero_ps());
    return Lanes3{select(keep, v.x, _mm_mul_ps(v.x, inv)), select(keep, v.y, _mm_mul_ps(v.y, inv)),
                  select(keep, v.z, _mm_mul_ps(v.z, inv)), select(keep, v.w, _mm_mul_ps(v.w, inv))};
}

// tnSignNotNegative of every lane: 1 where v >= 0, -1 elsewhere (a NaN too).
TN_FORCE_INLINE __m128 signNotNegative(__m128 v)
{
    return select(_mm_cmpge_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.f), _mm_set1_ps(-1.f));
}

// The float4 operations of the texts on whole registers.
TN_FORCE_INLINE __m128 load(const float4& v) { return _mm_load_ps(&v.x); }

// x, y and z of v, w cleared to +0.
TN_FORCE_INLINE __m128 xyz(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))); }

// cross3: the same three differences of products, w +0.
TN_FORCE_INLINE __m128 cross3(__m128 a, __m128 b)
{
    const __m128 aYzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)), bZxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 aZxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2)), bYzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    return xyz(_mm_sub_ps(_mm_mul_ps(aYzx, bZxy), _mm_mul_ps(aZxy, bYzx)));
}

// a0 * b.x + a1 * b.y + a2 * b.z, the barycentric blend of three corners.
TN_FORCE_INLINE __m128 blend(__m128 bx, __m128 by, __m128 bz, __m128 a0, __m128 a1, __m128 a2)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, bx), _mm_mul_ps(a1, by)), _mm_mul_ps(a2, bz));
}

// isBadForShadingNormal: a component of x, y, z not finite (its exponent
// bits all set), or all three below FLT_EPSILON in magnitude.
TN_FORCE_INLINE bool badForShadingNormal(__m128 n)
{
    const __m128i e = _mm_set1_epi32(0x7f800000);
    const __m128i notFinite = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(n), e), e);
    if (_mm_movemask_ps(_mm_castsi128_ps(notFinite)) & 7) return true;
    return (_mm_movemask_ps(_mm_cmplt_ps(absLanes(n), _mm_set1_ps(FLT_EPSILON))) & 7) == 7;
}

// normalize3 of one vector in a register: the length's sum in the texts'
// order, (x * x + y * y) + z * z, in the low lane, then all four components
// scaled by 1 / length, the vector unchanged where the length is 0.
TN_FORCE_INLINE __m128 normalize1(__m128 v)
{
    const __m128 sq = _mm_mul_ps(v, v);
    const __m128 sum = _mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 1, 1, 1))), _mm_movehl_ps(sq, sq));
    const __m128 l = _mm_sqrt_ss(sum);
    const __m128 inv = _mm_div_ss(_mm_set_ss(1.f), l);
    const __m128 keep = _mm_cmpeq_ps(_mm_shuffle_ps(l, l, 0), _mm_setzero_ps());
    return select(keep, v, _mm_mul_ps(v, _mm_shuffle_ps(inv, inv, 0)));
}

// The ray's direction of the record, len > 0 ? v / len : v with len the
// length of xyz (summed as normalize1 sums it): all four components divided.
TN_FORCE_INLINE __m128 directionOf(__m128 v)
{
    const __m128 sq = _mm_mul_ps(v, v);
    const __m128 sum = _mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 1, 1, 1))), _mm_movehl_ps(sq, sq));
    const __m128 l = _mm_shuffle_ps(_mm_sqrt_ss(sum), _mm_sqrt_ss(sum), 0);
    return select(_mm_cmpgt_ps(l, _mm_setzero_ps()), _mm_div_ps(v, l), v);
}

// normalize3(a) and normalize3(b).
TN_FORCE_INLINE void normalize2(__m128& a, __m128& b)
{
    a = normalize1(a);
    b = normalize1(b);
}
} // namespace hitfill

// decodeDir(encodeDir(u)) and decodeDir(encodeDir(v)): the directions as
// the shading record's octahedral pairs give them back.
TN_FORCE_INLINE void hitFillOctRoundTrip2(float4 u, float4 v, float4& uOut, float4& vOut)
{
    using namespace hitfill;
    const Lanes3 d = transpose(u, v);
    const __m128 one = _mm_set1_ps(1.f), half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.f);
    // encodeDir.
    const __m128 s = _mm_add_ps(_mm_add_ps(absLanes(d.x), absLanes(d.y)), absLanes(d.z));
    __m128 ex = _mm_div_ps(d.x, s), ey = _mm_div_ps(d.y, s);
    const __m128 wx = _mm_mul_ps(_mm_sub_ps(one, absLanes(ey)), signNotNegative(ex));
    const __m128 wy = _mm_mul_ps(_mm_sub_ps(one, absLanes(ex)), signNotNegative(ey));
    const __m128 lower = _mm_cmplt_ps(d.z, _mm_setzero_ps());
    ex = _mm_add_ps(_mm_mul_ps(select(lower, wx, ex), half), half);
    ey = _mm_add_ps(_mm_mul_ps(select(lower, wy, ey), half), half);
    // decodeDir.
    const __m128 fx = _mm_sub_ps(_mm_mul_ps(ex, two), one), fy = _mm_sub_ps(_mm_mul_ps(ey, two), one);
    const __m128 nz = _mm_sub_ps(_mm_sub_ps(one, absLanes(fx)), absLanes(fy));
    // clamp(-nz, 0, 1): maxps and minps give their second operand for a NaN
    // as fmax and fmin of the texts do here.
    const __m128 t = _mm_min_ps(_mm_max_ps(_mm_xor_ps(nz, _mm_set1_ps(-0.f)), _mm_setzero_ps()), one);
    const __m128 negT = _mm_xor_ps(t, _mm_set1_ps(-0.f));
    const __m128 nx = _mm_add_ps(fx, select(_mm_cmpge_ps(fx, _mm_setzero_ps()), negT, t));
    const __m128 ny = _mm_add_ps(fy, select(_mm_cmpge_ps(fy, _mm_setzero_ps()), negT, t));
    untranspose(normalize(Lanes3{nx, ny, nz, _mm_setzero_ps()}), uOut, vOut);
}
#else
TN_FORCE_INLINE void hitFillOctRoundTrip2(float4 u, float4 v, float4& uOut, float4& vOut)
{
    uOut = decodeDir(encodeDir(u));
    vOut = decodeDir(encodeDir(v));
}
#endif

// The geometric normal the fill gives a hit on the triangle of world
// corners a, b and c: normalize3(cross3(b - a, c - a)), w +0 unless the
// length is a NaN.
TN_FORCE_INLINE float4 hitFillGeometricNormal(const float4& a, const float4& b, const float4& c)
{
#if defined(__SSE2__)
    const __m128 va = hitfill::load(a);
    float4 r;
    _mm_store_ps(&r.x, hitfill::normalize1(hitfill::cross3(_mm_sub_ps(hitfill::load(b), va),
                                                           _mm_sub_ps(hitfill::load(c), va))));
    return r;
#else
    return normalize3(cross3(b - a, c - a));
#endif
}

// A corner normal from the bits of its halves (x, y, z and a +0 half) as
// Scene_loadHalf3 gives it from the vertex pool: by the processor's
// conversion where it has one (the same instruction on the same four
// halves), else by the half type's.
TN_FORCE_INLINE float4 hitFillCornerNormal(const u16* h)
{
#if defined(__x86_64__)
    if (Tarnel::kHalfConversionInHardware)
    {
        float4 r;
        _mm_store_ps(&r.x, Tarnel::half4BitsToFloat4Hardware(h));
        return r;
    }
#endif
    return makeFloat4From3HalfsG(h);
}
} // namespace TarnelNext
