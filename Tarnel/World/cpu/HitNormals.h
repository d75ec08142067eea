#pragma once

// The normals of a surface hit in SSE lanes, inline for the path vertex that
// reads them at every hit. Each lane takes the scalar steps' own IEEE
// operation and sums run in the scalar order (dot3's), so the results are
// bit for bit those of the float4 helpers: corner normals interpolated over
// the hit triangle, both normals divided by the shape's scale and
// normalised unless of length 0, turned with the shape, normalised again.
// A shape that does not turn at the hit's time normalises once, to the same
// result up to the last bit: a zero, non-finite or unmeasurably short normal
// becomes 0, as the second normalisation would make it.
// (A corner normal holding a signalling NaN may come back as a quiet one.)
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "Math/Half.h"
#include "Math/VectorTypes.h"
#include "Shape/Face.h"
#include "Shape/ShapeBase.h"
#include "World/cpu/ERay.h"
#include "World/cpu/RtEmbreeImpl.h"

#include <cmath>

namespace Tarnel::RtEmbreeImpl
{
namespace hitvec
{
inline __m128 vload(const float4& v) { return _mm_load_ps(&v.x); }
inline float4 vstore(__m128 v)
{
    float4 r;
    _mm_store_ps(&r.x, v);
    return r;
}
// v read as the two 8-byte halves a float4 returned in registers is stored
// in: each load takes its data from its own store, where a whole load would
// wait for both to complete.
inline __m128 vloadHalves(const float4& v)
{
    return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x)),
                        reinterpret_cast<const __m64*>(&v.z));
}
// All bits of the x, y and z lanes, none of w.
inline __m128 vxyzMask() { return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)); }
// The direction with w 0.
inline __m128 vxyz(__m128 v) { return _mm_and_ps(v, vxyzMask()); }
// x x + y y + z z, summed as dot3 sums.
inline float vdotSelf3(__m128 v)
{
    const __m128 m = _mm_mul_ps(v, v);
    const float y = _mm_cvtss_f32(_mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
    const float z = _mm_cvtss_f32(_mm_movehl_ps(m, m));
    return (_mm_cvtss_f32(m) + y) + z;
}
// normalizedOrSame: every lane over the length unless it is 0; w 0 stays 0.
inline __m128 vnormalizedOrSame(__m128 v)
{
    const float length = std::sqrt(vdotSelf3(v));
    return length != 0.f ? _mm_div_ps(v, _mm_set1_ps(length)) : v;
}
// The lengths of a and b (w 0) in lanes 0 and 1, each summed as dot3 sums.
inline __m128 vlengths2(__m128 a, __m128 b)
{
    const __m128 ma = _mm_mul_ps(a, a), mb = _mm_mul_ps(b, b);
    const __m128 xy = _mm_unpacklo_ps(ma, mb); // ax bx ay by
    const __m128 zw = _mm_unpackhi_ps(ma, mb); // az bz
    return _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(xy, _mm_movehl_ps(xy, xy)), zw));
}
inline __m128 vlane(__m128 v, int lane)
{
    return lane == 0 ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)) : _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
}
// vnormalizedOrSame of a and b at once.
inline void vnormalizedOrSame2(__m128& a, __m128& b)
{
    const __m128 lengths = vlengths2(a, b);
    const __m128 la = vlane(lengths, 0), lb = vlane(lengths, 1);
    const __m128 zero = _mm_setzero_ps();
    const __m128 ka = _mm_cmpneq_ps(la, zero), kb = _mm_cmpneq_ps(lb, zero);
    a = _mm_or_ps(_mm_and_ps(ka, _mm_div_ps(a, la)), _mm_andnot_ps(ka, a));
    b = _mm_or_ps(_mm_and_ps(kb, _mm_div_ps(b, lb)), _mm_andnot_ps(kb, b));
}
// normalize3 of a and b (w 0) at once: zero unless the length is positive.
// (Over a length of 1 a lane keeps its bits.)
inline void vnormalize3Pair(__m128& a, __m128& b)
{
    const __m128 lengths = vlengths2(a, b);
    const __m128 la = vlane(lengths, 0), lb = vlane(lengths, 1);
    const __m128 zero = _mm_setzero_ps();
    a = vxyz(_mm_and_ps(_mm_cmpgt_ps(la, zero), _mm_div_ps(a, la)));
    b = vxyz(_mm_and_ps(_mm_cmpgt_ps(lb, zero), _mm_div_ps(b, lb)));
}
// What vnormalizedOrSame2 and then vnormalize3Pair give, up to rounding, in
// one step: a and b (w 0) over their lengths where these are positive and
// finite, 0 otherwise.
inline void vnormalizeFinitePair(__m128& a, __m128& b)
{
    const __m128 lengths = vlengths2(a, b);
    const __m128 finite = _mm_and_ps(_mm_cmpgt_ps(lengths, _mm_setzero_ps()),
                                     _mm_cmplt_ps(lengths, _mm_set1_ps(INFINITY)));
    const __m128 la = vlane(lengths, 0), lb = vlane(lengths, 1);
    a = vxyz(_mm_and_ps(vlane(finite, 0), _mm_div_ps(a, la)));
    b = vxyz(_mm_and_ps(vlane(finite, 1), _mm_div_ps(b, lb)));
}
// The shape's scale is 1 in x, y and z (== as the scalar tests compare).
inline bool unitScale(const ShapeBase* shape)
{
    return (_mm_movemask_ps(_mm_cmpeq_ps(vload(shape->m_scale), _mm_set1_ps(1.f))) & 7) == 7;
}
// divideByScale of a vector whose w is 0, the scale's test done (unit).
inline __m128 vdivideByScale(__m128 v, const ShapeBase* shape, bool unit)
{
    if (unit) return vxyz(v);
    const float4& s = shape->m_scale;
    return vxyz(_mm_div_ps(v, _mm_setr_ps(s.x, s.y, s.z, 1.f)));
}
inline __m128 vdivideByScale(__m128 v, const ShapeBase* shape) { return vdivideByScale(v, shape, unitScale(shape)); }
// a0 + (a1 - a0) s + (a2 - a0) t, lane by lane.
inline __m128 vinterpolate(__m128 a0, __m128 a1, __m128 a2, const HitTriangle& tri)
{
    return _mm_add_ps(_mm_add_ps(a0, _mm_mul_ps(_mm_sub_ps(a1, a0), _mm_set1_ps(tri.s))),
                      _mm_mul_ps(_mm_sub_ps(a2, a0), _mm_set1_ps(tri.t)));
}
// A half direction, by the processor's conversion where it has one (the
// same bits but for signalling NaNs, which come back quiet); its w is never
// read (the scale step clears it).
inline __m128 vdirection(const half4& h, bool hardware)
{
    return hardware ? half4BitsToFloat4Hardware(&h) : vload(half4ToFloat4(h));
}

// Unnormalised geometric and shading normals of a hit with a shape and a
// primitive, divided by the shape's scale: the shading normal is the
// geometric one where a corner has no normal.
inline void hitNormalsScaled(const HitLookup& hit, const ERay& ray, __m128& ng, __m128& ns)
{
    const bool unit = unitScale(hit.shape);
    // The record's normal negated in one load (its padding lane is cleared
    // with the scale).
    static_assert(offsetof(ERay, Ng) % 16 == 0 && alignof(ERay) == 16);
    ng = vdivideByScale(_mm_xor_ps(_mm_load_ps(ray.Ng), _mm_setr_ps(-0.f, -0.f, -0.f, 0.f)), hit.shape, unit);
    ns = ng;
    const half4* normals = hit.normals;
    if (!hit.face || !normals) return;
    const int* n = hit.face->m_n;
    // Unsigned, a negative index is past the entries too.
    const uint64_t i0 = uint32_t(n[hit.tri.c[0]]), i1 = uint32_t(n[hit.tri.c[1]]), i2 = uint32_t(n[hit.tri.c[2]]);
    if (i0 >= hit.nNormals || i1 >= hit.nNormals || i2 >= hit.nNormals) return;
    const bool hardware = kHalfConversionInHardware;
    ns = vdivideByScale(vinterpolate(vdirection(normals[i0], hardware), vdirection(normals[i1], hardware),
                                     vdirection(normals[i2], hardware), hit.tri),
                        hit.shape, unit);
}
} // namespace hitvec

// Both normals turned with the shape at t (xyz; w cleared).
void turnNormals(const ShapeBase& shape, float t, __m128& g, __m128& n);

// Both normals as a surface's shading inputs take them: getGeomNormal's and
// getShadingNormal's, turned with shape (the hit shape) at shutter time t,
// then normalised again (w 0).
inline void getSurfaceNormals(const HitLookup& hit, const ERay& ray, const ShapeBase& shape, float t, float4& ng,
                              float4& ns)
{
    __m128 g, n;
    const bool scaled = hit.primitive && hit.shape;
    if (!scaled)
        g = n = _mm_setr_ps(0.f, 1.f, 0.f, 0.f);
    else
        hitvec::hitNormalsScaled(hit, ray, g, n);
    // rotateByMotion's own test of a shape that does not turn at t.
    const float4& q0 = shape.m_quaternion;
    const bool still = _mm_movemask_ps(_mm_cmpeq_ps(hitvec::vload(q0), _mm_setr_ps(0.f, 0.f, 0.f, 1.f))) == 15 &&
                       shape.m_angularMotion.w * t == 0.f;
    if (still)
        hitvec::vnormalizeFinitePair(g, n);
    else
    {
        if (scaled) hitvec::vnormalizedOrSame2(g, n);
        // Through copies, so that only a turning shape puts the normals in
        // memory for the call.
        __m128 turnedG = g, turnedN = n;
        turnNormals(shape, t, turnedG, turnedN);
        g = turnedG, n = turnedN;
        hitvec::vnormalize3Pair(g, n);
    }
    ng = hitvec::vstore(g);
    ns = hitvec::vstore(n);
}
} // namespace Tarnel::RtEmbreeImpl
