#line 2 "Math.cl"
// The numeric foundation of the shading kernels: inline markers, the small
// integer and matrix types, scalar approximations, vectors, matrices,
// quaternions, tabulated distributions, half loads and stores and the packing
// of directions and colours into 32-bit words.
//
// One text for both builds. Compiled as OpenCL C it is the device library;
// compiled as C++ with CPU_IMPLEMENTATION defined (inside namespace
// TarnelNext, after the includer has pulled in Math/VectorMath.h,
// Math/Quaternion.h, Math/Matrix4x4.h, Math/Half.h, <cfloat>, <cmath> and
// <cstdint>) it is the host library of the same names. The host forms use
// exact trigonometry and PI to float precision; the few other differences are
// marked where they are made.
#ifndef TNN_MATH_CL
#define TNN_MATH_CL

#ifndef TN_FORCE_INLINE
#ifdef CPU_IMPLEMENTATION
#define TN_FORCE_INLINE inline __attribute__((always_inline))
#else
#define TN_FORCE_INLINE __attribute__((always_inline)) static
#endif
#endif
#ifndef TN_INLINE
#define TN_INLINE inline static
#endif

#ifndef CPU_IMPLEMENTATION

#pragma OPENCL EXTENSION cl_khr_local_int32_base_atomics : enable
#pragma OPENCL EXTENSION cl_khr_global_int32_base_atomics : enable
#pragma OPENCL EXTENSION cl_khr_global_int32_extended_atomics : enable
#ifdef FEATURE_ORVAND_MEDIA_OPS2
#pragma OPENCL EXTENSION cl_orvand_media_ops2 : enable
#endif

#ifndef FLT_EPSILON
#define FLT_EPSILON 1.192092896e-07f
#endif

typedef ulong u64;
typedef uint u32;
typedef ushort u16;
typedef uchar u8;
typedef long i64;
typedef int i32;
typedef short i16;
typedef char i8;
typedef uchar4 u8x4;

// x, y, z the vector part, w the scalar part.
typedef float4 Quaternion;

typedef struct
{
    float2 m_row[2];
} Matrix2x2;

// Rows with w = 0.
typedef struct
{
    float4 m_row[3];
} Matrix3x3;

typedef union
{
    float4 m_row[4];
    float m_elem[4][4];
} Matrix4x4;

#define PI 3.1415f

#ifndef make_float2
#define make_float2(x, y) ((float2)((x), (y)))
#define make_float4(x, y, z, w) ((float4)((x), (y), (z), (w)))
#define make_int2(x, y) ((int2)((x), (y)))
#define make_int4(x, y, z, w) ((int4)((x), (y), (z), (w)))
#define make_uint2(x, y) ((uint2)((x), (y)))
#define make_uint4(x, y, z, w) ((uint4)((x), (y), (z), (w)))
#endif

// Whole groups of `per` that hold n items.
TN_INLINE uint divUp(uint n, uint per) { return (n + per - 1u) / per; }

// Reads a global word that other work-groups write, past any cached copy.
TN_INLINE int atomicLoad(volatile __global int* p) { return atomic_add(p, 0); }

#else // CPU_IMPLEMENTATION: the language layer of the host build (<cstring> too)

#ifndef __global
#define __global
#define __local
#define __constant
#define __private
#endif

typedef uint64_t u64;
typedef uint32_t u32;
typedef uint16_t u16;
typedef uint8_t u8;
typedef int64_t i64;
typedef int32_t i32;
typedef int16_t i16;
typedef int8_t i8;
typedef uint32_t uint;

using Tarnel::float2;
using Tarnel::float4;
using Tarnel::half;
using Tarnel::half4;
using Tarnel::int2;
using Tarnel::int4;
using Tarnel::make_float2;
using Tarnel::make_float4;
using Tarnel::make_half4;
using Tarnel::make_int2;
using Tarnel::make_int4;
using Tarnel::make_uint2;
using Tarnel::make_uint4;
using Tarnel::Matrix3x3;
using Tarnel::Matrix4x4;
using Tarnel::u8x4;
using Tarnel::uint2;
using Tarnel::uint4;
// The common library's forms of these are exactly the kernel formulas, so
// they serve both spellings (and no argument-dependent lookup can find a
// second candidate).
using Tarnel::cross3;
using Tarnel::length3;
using Tarnel::qtMul;
using Tarnel::qtRotate;
using Tarnel::qtSet;

typedef float4 Quaternion;

struct Matrix2x2
{
    float2 m_row[2];
};

#define PI 3.14159265358979f

// Half vectors add through float, rounding back to the nearest half.
inline half4& operator+=(half4& a, const half4& b)
{
    a = make_half4(float(a.x) + float(b.x), float(a.y) + float(b.y), float(a.z) + float(b.z), float(a.w) + float(b.w));
    return a;
}

// The OpenCL built-ins the texts call, for scalars. fmin and fmax of floats
// return the other argument when one is a NaN and the second argument when
// the two compare equal (so -0 and +0 come out as the C library's do); both
// are written as a compare and a select, which the compiler turns into
// minss / maxss and a conditional move instead of a call into the C
// library. Other argument types keep the library's forms.
inline float fmin(float a, float b)
{
    const float m = a < b ? a : b;
    return b != b ? a : m;
}
inline float fmax(float a, float b)
{
    const float m = a > b ? a : b;
    return b != b ? a : m;
}
template <class A, class B> inline auto fmin(A a, B b) -> decltype(std::fmin(a, b)) { return std::fmin(a, b); }
template <class A, class B> inline auto fmax(A a, B b) -> decltype(std::fmax(a, b)) { return std::fmax(a, b); }
inline float min(float a, float b) { return fmin(a, b); }
inline float max(float a, float b) { return fmax(a, b); }
inline int min(int a, int b) { return a < b ? a : b; }
inline int max(int a, int b) { return a > b ? a : b; }
inline uint min(uint a, uint b) { return a < b ? a : b; }
inline uint max(uint a, uint b) { return a > b ? a : b; }
inline float clamp(float x, float lo, float hi) { return fmin(fmax(x, lo), hi); }
inline int clamp(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }
inline float4 clamp(float4 v, float lo, float hi)
{
    return {clamp(v.x, lo, hi), clamp(v.y, lo, hi), clamp(v.z, lo, hi), clamp(v.w, lo, hi)};
}
inline uint as_uint(float f)
{
    uint u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
inline int as_int(float f)
{
    int i;
    std::memcpy(&i, &f, sizeof i);
    return i;
}
inline float as_float(uint u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
inline float native_divide(float a, float b) { return a / b; }
inline float4 native_divide(float4 a, float4 b) { return a / b; }
inline float4 native_divide(float4 a, float b) { return a / b; }
inline float native_recip(float a) { return 1.f / a; }
using std::acos;
using std::atan2;
using std::cos;
using std::exp;
using std::fabs;
using std::floor;
using std::frexp;
using std::isfinite;
using std::ldexp;
using std::modf;
using std::sin;
using std::sqrt;
using std::tan;

#endif

#ifndef iSqrtf
#define iSqrtf(x) sqrt(fabs(x))
#endif

// ---------------------------------------------------------------------------
// Scalar functions. TN_ACCURATE_MATH selects the library functions,
// TN_FAST_MATH the native ones; by default the approximations below run.

TN_FORCE_INLINE float tnSqrt(float x)
{
#if defined(TN_FAST_MATH) && !defined(CPU_IMPLEMENTATION)
    return native_sqrt(fmax(0.f, x));
#else
    return sqrt(fmax(0.f, x));
#endif
}

#if defined(CPU_IMPLEMENTATION) || defined(TN_ACCURATE_MATH)
TN_FORCE_INLINE float tnSin(float x) { return sin(x); }
TN_FORCE_INLINE float tnCos(float x) { return cos(x); }
TN_FORCE_INLINE float tnTan(float x) { return tan(x); }
TN_FORCE_INLINE float tnAcos(float x) { return acos(x); }
TN_FORCE_INLINE float tnAtan2(float y, float x) { return atan2(y, x); }
#elif defined(TN_FAST_MATH)
TN_FORCE_INLINE float tnSin(float x) { return native_sin(x); }
TN_FORCE_INLINE float tnCos(float x) { return native_cos(x); }
TN_FORCE_INLINE float tnTan(float x) { return native_tan(x); }
TN_FORCE_INLINE float tnAcos(float x) { return acos(x); }
TN_FORCE_INLINE float tnAtan2(float y, float x) { return atan2(y, x); }
#else
// Parabolic sine, within 0.0011 of the exact sine; inputs in [-3 PI, 3 PI)
// are first brought into [-PI, PI].
TN_FORCE_INLINE float tnSin(float x)
{
    if (x < -PI) x += 2.f * PI;
    if (x > PI) x -= 2.f * PI;
    float s = 1.27323954f * x;
    s += (x < 0.f ? 1.f : -1.f) * 0.405284735f * x * x;
    s = 0.225f * ((s < 0.f ? -1.f : 1.f) * s * s - s) + s;
    return s;
}
TN_FORCE_INLINE float tnCos(float x) { return tnSin(x + PI * 0.5f); }
TN_FORCE_INLINE float tnTan(float x) { return tnSin(x) / tnCos(x); }
TN_FORCE_INLINE float tnAcos(float x)
{
    const float n = x < 0.f ? 1.f : 0.f;
    const float a = fabs(x);
    float r = (((-0.0187293f * a + 0.0742610f) * a - 0.2121144f) * a + 1.5707288f) * tnSqrt(1.f - a);
    r = r - 2.f * n * r;
    return n * 3.14159265358979f + r;
}
// Polynomial arc tangent of y / x in the quadrant of (x, y); (0, 0) gives 0
// where the ratio would be 0 / 0.
TN_FORCE_INLINE float tnAtan2(float y, float x)
{
    const float ax = fabs(x);
    const float ay = fabs(y);
    const float hi = fmax(ax, ay);
    const float a = hi > 0.f ? fmin(ax, ay) / hi : 0.f;
    const float s = a * a;
    const float t =
        ((((-0.013480470f * s + 0.057477314f) * s - 0.121239071f) * s + 0.195635925f) * s - 0.332994597f) * s +
        0.999995630f;
    float r = t * a;
    if (ay > ax) r = 1.570796327f - r;
    if (x < 0.f) r = 3.141592654f - r;
    if (y < 0.f) r = -r;
    return r;
}
#endif

// 2^p by building the float's bits: exact enough for shading, and far
// cheaper than the library call. Inputs beyond 128 give infinity.
TN_FORCE_INLINE float tnPow2(float p)
{
#ifdef TN_ACCURATE_MATH
    return exp2(p);
#else
    const float offset = p < 0.f ? 1.f : 0.f;
    const float c = fmin(fmax(p, -126.f), 128.f);
    const int w = (int)c;
    const float z = c - (float)w + offset;
    const float bits = 8388608.f * (c + 121.2740575f + 27.7280233f / (4.84252568f - z) - 1.49012907f * z);
    return as_float((uint)fmin(fmax(bits, 0.f), 2139095040.f));
#endif
}

TN_FORCE_INLINE float tnExp(float p)
{
#if defined(CPU_IMPLEMENTATION) || defined(TN_ACCURATE_MATH)
    return exp(p);
#elif defined(TN_FAST_MATH)
    return native_exp(p);
#else
    return tnPow2(1.442695040f * p);
#endif
}

TN_FORCE_INLINE float4 tnNormalize4(float4 v)
{
#ifdef CPU_IMPLEMENTATION
    const float l = sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    return l > 0.f ? v / l : v;
#elif defined(TN_FAST_MATH)
    return fast_normalize(v);
#else
    return normalize(v);
#endif
}

TN_FORCE_INLINE float4 tnNormalize3(float4 v) { return tnNormalize4(make_float4(v.x, v.y, v.z, 0.f)); }

TN_FORCE_INLINE float4 tnFastDiv41(float4 a, float b)
{
#if defined(TN_ACCURATE_MATH) || defined(CPU_IMPLEMENTATION)
    return a / b;
#else
    return native_divide(a, b);
#endif
}

TN_FORCE_INLINE float4 tnFastDiv44(float4 a, float4 b)
{
#if defined(TN_ACCURATE_MATH) || defined(CPU_IMPLEMENTATION)
    return a / b;
#else
    return native_divide(a, b);
#endif
}

TN_FORCE_INLINE float tnFrexp(float x, int* e) { return frexp(x, e); }
TN_FORCE_INLINE float tnModf(float x, float* i) { return modf(x, i); }

// ---------------------------------------------------------------------------
// Vectors. Directions are float4 with w = 0; the 3-suffixed functions read
// x, y and z only.

TN_FORCE_INLINE float sqrtf(float x) { return tnSqrt(x); }

#ifndef CPU_IMPLEMENTATION
TN_FORCE_INLINE float4 cross3(float4 a, float4 b)
{
    return make_float4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f);
}
#endif

TN_FORCE_INLINE float dot3F4(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TN_FORCE_INLINE float length3Squared(float4 a) { return dot3F4(a, a); }
#ifndef CPU_IMPLEMENTATION
TN_FORCE_INLINE float length3(float4 a) { return sqrt(dot3F4(a, a)); }
#endif
TN_FORCE_INLINE float dot4(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
TN_FORCE_INLINE float dot2(float2 a, float2 b) { return a.x * b.x + a.y * b.y; }
// Height of point p over the plane eqn (unit normal in xyz, offset in w).
TN_FORCE_INLINE float dot3w1(float4 p, float4 eqn) { return dot3F4(p, eqn) + eqn.w; }

#ifdef CPU_IMPLEMENTATION
// The host form scales all four components by 1 / |v.xyz| and returns v
// unchanged when that length is 0. It is a function object so that the
// common library's normalize3 of the same vector type is never a second
// candidate for a call from the shading code. Always inlined: a call
// passes the vector in two halves that the callee must put together again.
struct Normalize3Fn
{
    TN_FORCE_INLINE float4 operator()(float4 v) const
    {
        const float l = sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return l == 0.f ? v : v * (1.f / l);
    }
};
inline constexpr Normalize3Fn normalize3{};
#else
TN_FORCE_INLINE float4 normalize3(float4 v) { return tnNormalize3(v); }
#endif

TN_FORCE_INLINE float4 normalize4(float4 v) { return tnNormalize4(v); }

// The plane through a, b and c: unit normal of (b - a) x (c - a), w = -n.a.
TN_FORCE_INLINE float4 createEquation(float4 a, float4 b, float4 c)
{
    float4 n = normalize3(cross3(b - a, c - a));
    n.w = -dot3F4(n, a);
    return n;
}

// Parameter t of the point orig + t vec on the plane eqn.
TN_FORCE_INLINE float intersectPlaneLine(float4 eqn, float4 vec, float4 orig)
{
    return (-eqn.w - dot3F4(eqn, orig)) / dot3F4(eqn, vec);
}

TN_FORCE_INLINE bool isZero3(float4 v) { return v.x == 0.f && v.y == 0.f && v.z == 0.f; }
TN_FORCE_INLINE bool isZero4(float4 v) { return v.x == 0.f && v.y == 0.f && v.z == 0.f && v.w == 0.f; }

TN_FORCE_INLINE float4 exp3(float4 v) { return make_float4(tnExp(v.x), tnExp(v.y), tnExp(v.z), 0.f); }
TN_FORCE_INLINE float4 exp4(float4 v) { return make_float4(tnExp(v.x), tnExp(v.y), tnExp(v.z), tnExp(v.w)); }

// Component-wise minimum and maximum of two float4 (the host spelling of the
// kernels' vector min and max).
TN_FORCE_INLINE float4 min2F4(float4 a, float4 b)
{
    return make_float4(fmin(a.x, b.x), fmin(a.y, b.y), fmin(a.z, b.z), fmin(a.w, b.w));
}
TN_FORCE_INLINE float4 max2F4(float4 a, float4 b)
{
    return make_float4(fmax(a.x, b.x), fmax(a.y, b.y), fmax(a.z, b.z), fmax(a.w, b.w));
}

TN_FORCE_INLINE float4 lerpF4(float4 a, float4 b, float f) { return a * (1.f - f) + b * f; }
TN_FORCE_INLINE float lerp(float a, float b, float f) { return a * (1.f - f) + b * f; }

TN_FORCE_INLINE void swap2(float* a, float* b)
{
    const float t = *a;
    *a = *b;
    *b = t;
}

// Azimuth of v about the y axis in [0, 2 PI).
TN_FORCE_INLINE float sphericalPhi(float4 v)
{
    const float p = tnAtan2(v.z, v.x);
    return p < 0.f ? p + 2.f * PI : p;
}

TN_FORCE_INLINE float sphericalTheta(float4 v) { return tnAcos(clamp(v.y, -1.f, 1.f)); }

// Barycentric weights of p in the triangle v0 v1 v2 from the three sub-areas:
// x weighs v0, y weighs v1, z weighs v2.
TN_FORCE_INLINE float4 calcBaryCrd(float4 p, float4 v0, float4 v1, float4 v2)
{
    const float z = length3(cross3(p - v0, v1 - v0));
    const float x = length3(cross3(p - v1, v2 - v1));
    const float y = length3(cross3(p - v2, v0 - v2));
    const float s = x + y + z;
    return make_float4(x / s, y / s, z / s, 0.f);
}

// True when x lies strictly on the positive side of the plane through the
// edge v0-v1 whose normal is (v1 - v0) x (ng0 + ng1).
TN_FORCE_INLINE bool isInside(float4 x, float4 v0, float4 v1, float4 ng0, float4 ng1)
{
    const float4 n = cross3(v1 - v0, ng0 + ng1);
    return dot3F4(x - v0, n) > 0.f;
}

// ---------------------------------------------------------------------------
// Matrices: rows times columns; a matrix times a vector dots the rows.

TN_INLINE Matrix2x2 mt2Set(float2 a, float2 b)
{
    Matrix2x2 m;
    m.m_row[0] = a;
    m.m_row[1] = b;
    return m;
}
TN_INLINE Matrix2x2 mt2Zero() { return mt2Set(make_float2(0.f, 0.f), make_float2(0.f, 0.f)); }
TN_INLINE Matrix2x2 mt2Identity() { return mt2Set(make_float2(1.f, 0.f), make_float2(0.f, 1.f)); }
TN_INLINE Matrix2x2 mt2Transpose(Matrix2x2 m)
{
    return mt2Set(make_float2(m.m_row[0].x, m.m_row[1].x), make_float2(m.m_row[0].y, m.m_row[1].y));
}
TN_INLINE Matrix2x2 mt2Mul(Matrix2x2 a, Matrix2x2 b)
{
    Matrix2x2 r;
    for (int i = 0; i < 2; i++)
        r.m_row[i] = make_float2(a.m_row[i].x * b.m_row[0].x + a.m_row[i].y * b.m_row[1].x,
                                 a.m_row[i].x * b.m_row[0].y + a.m_row[i].y * b.m_row[1].y);
    return r;
}
TN_INLINE float2 mt2Project(Matrix2x2 m, float2 v) { return make_float2(dot2(m.m_row[0], v), dot2(m.m_row[1], v)); }
TN_INLINE Matrix2x2 mt2Scale(float s, Matrix2x2 m) { return mt2Set(m.m_row[0] * s, m.m_row[1] * s); }

TN_INLINE Matrix3x3 mtSet(float4 a, float4 b, float4 c)
{
    Matrix3x3 m;
    m.m_row[0] = a;
    m.m_row[1] = b;
    m.m_row[2] = c;
    return m;
}
TN_INLINE Matrix3x3 mtZero()
{
    const float4 z = make_float4(0.f, 0.f, 0.f, 0.f);
    return mtSet(z, z, z);
}
TN_INLINE Matrix3x3 mtIdentity()
{
    return mtSet(make_float4(1.f, 0.f, 0.f, 0.f), make_float4(0.f, 1.f, 0.f, 0.f), make_float4(0.f, 0.f, 1.f, 0.f));
}
TN_INLINE Matrix3x3 mtTranspose(Matrix3x3 m)
{
    return mtSet(make_float4(m.m_row[0].x, m.m_row[1].x, m.m_row[2].x, 0.f),
                 make_float4(m.m_row[0].y, m.m_row[1].y, m.m_row[2].y, 0.f),
                 make_float4(m.m_row[0].z, m.m_row[1].z, m.m_row[2].z, 0.f));
}
TN_INLINE Matrix3x3 mtMul(Matrix3x3 a, Matrix3x3 b)
{
    const Matrix3x3 bt = mtTranspose(b);
    Matrix3x3 r;
    for (int i = 0; i < 3; i++)
        r.m_row[i] = make_float4(dot3F4(a.m_row[i], bt.m_row[0]), dot3F4(a.m_row[i], bt.m_row[1]),
                                 dot3F4(a.m_row[i], bt.m_row[2]), 0.f);
    return r;
}
TN_INLINE float4 mtMul1(Matrix3x3 m, float4 v)
{
    return make_float4(dot3F4(m.m_row[0], v), dot3F4(m.m_row[1], v), dot3F4(m.m_row[2], v), 0.f);
}
TN_INLINE Matrix3x3 mtMul2(float s, Matrix3x3 m) { return mtSet(m.m_row[0] * s, m.m_row[1] * s, m.m_row[2] * s); }

// The inverse as adjugate over determinant; a singular matrix (determinant
// exactly 0) gives the identity.
TN_INLINE Matrix3x3 mtInvert(Matrix3x3 m)
{
    const float4 a = m.m_row[0], b = m.m_row[1], c = m.m_row[2];
    const float4 c0 = cross3(b, c);
    const float4 c1 = cross3(c, a);
    const float4 c2 = cross3(a, b);
    const float det = dot3F4(a, c0);
    if (det == 0.f) return mtIdentity();
    // The rows of the inverse are the columns of (c0 c1 c2).
    return mtMul2(1.f / det, mtTranspose(mtSet(c0, c1, c2)));
}

TN_INLINE Matrix4x4 mt4x4Transpose(Matrix4x4 m)
{
    Matrix4x4 r;
    r.m_row[0] = make_float4(m.m_row[0].x, m.m_row[1].x, m.m_row[2].x, m.m_row[3].x);
    r.m_row[1] = make_float4(m.m_row[0].y, m.m_row[1].y, m.m_row[2].y, m.m_row[3].y);
    r.m_row[2] = make_float4(m.m_row[0].z, m.m_row[1].z, m.m_row[2].z, m.m_row[3].z);
    r.m_row[3] = make_float4(m.m_row[0].w, m.m_row[1].w, m.m_row[2].w, m.m_row[3].w);
    return r;
}
TN_INLINE float4 mt4x4Mul1(Matrix4x4 m, float4 v)
{
    return make_float4(dot4(m.m_row[0], v), dot4(m.m_row[1], v), dot4(m.m_row[2], v), dot4(m.m_row[3], v));
}
// The transposed matrix's first three rows dotted with v.xyz.
TN_INLINE float4 mt4x4MulVector3(Matrix4x4 m, float4 v)
{
    const Matrix4x4 t = mt4x4Transpose(m);
    return make_float4(dot3F4(t.m_row[0], v), dot3F4(t.m_row[1], v), dot3F4(t.m_row[2], v), 0.f);
}

// ---------------------------------------------------------------------------
// Quaternions: x, y, z the vector part, w the scalar part.

#ifndef CPU_IMPLEMENTATION
TN_INLINE Quaternion qtSet(float4 axis, float angle)
{
    const float4 n = normalize3(axis);
    const float s = tnSin(angle * 0.5f);
    return make_float4(n.x * s, n.y * s, n.z * s, tnCos(angle * 0.5f));
}
TN_INLINE Quaternion qtMul(Quaternion a, Quaternion b)
{
    const float4 c = cross3(a, b);
    return make_float4(c.x + a.w * b.x + b.w * a.x, c.y + a.w * b.y + b.w * a.y, c.z + a.w * b.z + b.w * a.z,
                       a.w * b.w - dot3F4(a, b));
}
#endif
TN_INLINE Quaternion qtSetX(float angle) { return qtSet(make_float4(1.f, 0.f, 0.f, 0.f), angle); }
TN_INLINE Quaternion qtSetY(float angle) { return qtSet(make_float4(0.f, 1.f, 0.f, 0.f), angle); }
TN_INLINE Quaternion qtSetZ(float angle) { return qtSet(make_float4(0.f, 0.f, 1.f, 0.f), angle); }
TN_INLINE Quaternion qtNormalize(Quaternion q) { return tnNormalize4(q); }
TN_INLINE Quaternion qtInvert(Quaternion q) { return make_float4(-q.x, -q.y, -q.z, q.w); }
#ifndef CPU_IMPLEMENTATION
// q (v.xyz, 0) conj(q); w is whatever the product yields (0 for unit q).
TN_INLINE float4 qtRotate(Quaternion q, float4 v)
{
    return qtMul(qtMul(q, make_float4(v.x, v.y, v.z, 0.f)), qtInvert(q));
}
#endif
TN_INLINE float4 qtInvRotate(Quaternion q, float4 v) { return qtRotate(qtInvert(q), v); }

TN_INLINE Matrix3x3 qtGetRotationMatrix(Quaternion q)
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return mtSet(make_float4(1.f - 2.f * (yy + zz), 2.f * (xy - wz), 2.f * (xz + wy), 0.f),
                 make_float4(2.f * (xy + wz), 1.f - 2.f * (xx + zz), 2.f * (yz - wx), 0.f),
                 make_float4(2.f * (xz - wy), 2.f * (yz + wx), 1.f - 2.f * (xx + yy), 0.f));
}

// Spherical interpolation from q0 (t = 0) to q1 (t = 1) along the shorter
// arc; nearly equal rotations interpolate linearly. The host computes in
// double precision.
TN_INLINE Quaternion slerp(Quaternion q0, Quaternion q1, float t)
{
    q0 = qtNormalize(q0);
    q1 = qtNormalize(q1);
    float d = dot4(q0, q1);
    if (d < 0.f)
    {
        q1 = -q1;
        d = -d;
    }
    if (d > 0.9995f) return qtNormalize(q0 + (q1 - q0) * t);
#ifdef CPU_IMPLEMENTATION
    const double theta0 = std::acos((double)d);
    const double theta = theta0 * (double)t;
    const double s1 = std::sin(theta) / std::sin(theta0);
    const double s0 = std::cos(theta) - (double)d * s1;
    return make_float4((float)(s0 * q0.x + s1 * q1.x), (float)(s0 * q0.y + s1 * q1.y), (float)(s0 * q0.z + s1 * q1.z),
                       (float)(s0 * q0.w + s1 * q1.w));
#else
    const float theta0 = acos(d);
    const float theta = theta0 * t;
    const float s1 = sin(theta) / sin(theta0);
    const float s0 = cos(theta) - d * s1;
    return q0 * s0 + q1 * s1;
#endif
}

TN_INLINE float4 transform(float4 p, float4 t, Quaternion q) { return qtRotate(q, p) + t; }
TN_INLINE float4 invTransform(float4 p, float4 t, Quaternion q) { return qtRotate(qtInvert(q), p - t); }
TN_INLINE float4 transformToLocal(float4 v, float4 x, float4 y, float4 z)
{
    return make_float4(dot3F4(v, x), dot3F4(v, y), dot3F4(v, z), 0.f);
}

// An orthonormal frame (t, b) around up. The host returns through
// references.
#ifdef CPU_IMPLEMENTATION
TN_INLINE void getBasis(float4 up, float4& t, float4& b)
#else
TN_INLINE void getBasis(float4 up, float4* tOut, float4* bOut)
#endif
{
    float4 tt = fabs(up.x) > 0.0001f ? cross3(make_float4(0.f, 1.f, 0.f, 0.f), up)
                                     : cross3(make_float4(1.f, 0.f, 0.f, 0.f), up);
    float4 bb = cross3(up, tt);
#ifdef CPU_IMPLEMENTATION
    t = normalize3(tt);
    b = normalize3(bb);
#else
    *tOut = normalize3(tt);
    *bOut = normalize3(bb);
#endif
}

// ---------------------------------------------------------------------------
// Tabulated distributions in float buffers. 1D over n values: entry 0 is n
// (integer bits), then n function values, then the n + 1 cumulative values.
// 2D over w x h: w, h (integer bits), the marginal over rows, then h
// conditionals over columns.

TN_INLINE __global const float* std_upper_bound(__global const float* first, __global const float* last, float value)
{
    long count = (long)(last - first);
    while (count > 0)
    {
        const long step = count / 2;
        __global const float* it = first + step;
        if (!(value < *it))
        {
            first = it + 1;
            count -= step + 1;
        }
        else
            count = step;
    }
    return first;
}

TN_INLINE int Distribution1D_count(__global const float* d) { return as_int(d[0]); }
TN_INLINE __global const float* Distribution1D_func(__global const float* d) { return d + 1; }
TN_INLINE __global const float* Distribution1D_cdf(__global const float* d) { return d + 1 + as_int(d[0]); }
// Floats one 1D distribution of n values takes.
TN_INLINE int Distribution1D_size(int n) { return 2 * n + 2; }

// The interval of the cumulative table holding u, for u inside (cdf[0], cdf[n]).
TN_INLINE int Distribution1D_find(__global const float* d, float u)
{
    const int n = Distribution1D_count(d);
    __global const float* cdf = Distribution1D_cdf(d);
    const int o = (int)(std_upper_bound(cdf, cdf + n + 1, u) - cdf) - 1;
    return clamp(o, 0, n - 1);
}

TN_INLINE float Distribution1D_SampleContinuous(__global const float* d, float u, float* pdf, int* off)
{
    const int n = Distribution1D_count(d);
    __global const float* func = Distribution1D_func(d);
    __global const float* cdf = Distribution1D_cdf(d);
    if (u <= cdf[0])
    {
        *pdf = func[0];
        if (off) *off = 0;
        return 0.f;
    }
    if (u >= cdf[n])
    {
        *pdf = func[n - 1];
        if (off) *off = n - 1;
        return 1.f;
    }
    const int o = Distribution1D_find(d, u);
    const float du = (u - cdf[o]) / (cdf[o + 1] - cdf[o]);
    *pdf = func[o];
    if (off) *off = o;
    return ((float)o + du) / (float)n;
}

TN_INLINE int Distribution1D_SampleDiscrete(__global const float* d, float u, float* pdf, float* du)
{
    const int n = Distribution1D_count(d);
    __global const float* func = Distribution1D_func(d);
    __global const float* cdf = Distribution1D_cdf(d);
    if (u <= cdf[0])
    {
        *pdf = func[0] / (float)n;
        if (du) *du = 0.f;
        return 0;
    }
    if (u >= cdf[n])
    {
        *pdf = func[n - 1] / (float)n;
        if (du) *du = 1.f;
        return n - 1;
    }
    const int o = Distribution1D_find(d, u);
    *pdf = func[o] / (float)n;
    if (du) *du = (u - cdf[o]) / (cdf[o + 1] - cdf[o]);
    return o;
}

// The value index of u in [0, 1): floor(u n), kept inside [0, n - 1].
TN_INLINE int Distribution1D_Offset(__global const float* d, float u)
{
    const int n = Distribution1D_count(d);
    return clamp((int)floor(fmin(fmax(u, 0.f), 1.f) * (float)n), 0, n - 1);
}

TN_INLINE float Distribution1D_Pdf(__global const float* d, float u)
{
    return Distribution1D_func(d)[Distribution1D_Offset(d, u)];
}

TN_INLINE float Distribution1D_DiscretePdf(__global const float* d, int i)
{
    return Distribution1D_func(d)[i] / (float)Distribution1D_count(d);
}

TN_INLINE __global const float* Distribution2D_marginal(__global const float* d) { return d + 2; }
TN_INLINE __global const float* Distribution2D_conditional(__global const float* d, int row)
{
    const int w = as_int(d[0]);
    const int h = as_int(d[1]);
    return d + 2 + Distribution1D_size(h) + row * Distribution1D_size(w);
}

// uv.y and the row from the marginal with u1, uv.x from that row with u0;
// the density is the product of the two.
TN_INLINE void Distribution2D_SampleContinuous(__global const float* d, float u0, float u1, float2* uv, float* pdf)
{
    float pdf0 = 0.f, pdf1 = 0.f;
    int row = 0;
    const float v = Distribution1D_SampleContinuous(Distribution2D_marginal(d), u1, &pdf1, &row);
    const float u = Distribution1D_SampleContinuous(Distribution2D_conditional(d, row), u0, &pdf0, 0);
    *uv = make_float2(u, v);
    *pdf = pdf0 * pdf1;
}

TN_INLINE float Distribution2D_Pdf(__global const float* d, float u0, float u1)
{
    __global const float* marginal = Distribution2D_marginal(d);
    const int row = Distribution1D_Offset(marginal, u1);
    return Distribution1D_Pdf(Distribution2D_conditional(d, row), u0) * Distribution1D_Pdf(marginal, u1);
}

// ---------------------------------------------------------------------------
// Half loads and stores over u16 storage; conversion to half rounds to
// nearest even.

#ifdef CPU_IMPLEMENTATION
inline float halfBitsToFloat(u16 bits)
{
    half h;
    h.setBits(bits);
    return (float)h;
}
// Rounded by the processor's conversion where it has one (the half type's
// bits for every float but signalling NaNs, which come back quiet).
inline u16 floatToHalfBits(float f)
{
#if defined(__x86_64__)
    if (Tarnel::kHalfConversionInHardware) return Tarnel::floatToHalfBitsHardware(f);
#endif
    return half(f).bits();
}
TN_INLINE float4 makeFloat4From4HalfsG(const u16* p)
{
    return make_float4(halfBitsToFloat(p[0]), halfBitsToFloat(p[1]), halfBitsToFloat(p[2]), halfBitsToFloat(p[3]));
}
TN_INLINE float4 makeFloat4From3HalfsG(const u16* p)
{
    return make_float4(halfBitsToFloat(p[0]), halfBitsToFloat(p[1]), halfBitsToFloat(p[2]), 0.f);
}
TN_INLINE void store4HalfsFromFloat4G(float4 f, u16* p)
{
#if defined(__x86_64__)
    if (Tarnel::kHalfConversionInHardware)
    {
        Tarnel::float4ToHalf4BitsHardware(_mm_setr_ps(f.x, f.y, f.z, f.w), p);
        return;
    }
#endif
    p[0] = floatToHalfBits(f.x);
    p[1] = floatToHalfBits(f.y);
    p[2] = floatToHalfBits(f.z);
    p[3] = floatToHalfBits(f.w);
}
TN_INLINE float4 makeFloat4From4Halfs(const u16* p) { return makeFloat4From4HalfsG(p); }
TN_INLINE float4 makeFloat3From4HalfsG(const u16* p) { return makeFloat4From3HalfsG(p); }
TN_INLINE float4 makeFloat3From4Halfs(const u16* p) { return makeFloat4From3HalfsG(p); }
TN_INLINE void store4HalfsFromFloat4(float4 f, u16* p) { store4HalfsFromFloat4G(f, p); }
#else
TN_INLINE float4 makeFloat4From4HalfsG(__global const u16* p) { return vload_half4(0, (__global const half*)p); }
TN_INLINE float4 makeFloat4From4Halfs(const u16* p) { return vload_half4(0, (const half*)p); }
TN_INLINE float4 makeFloat4From3HalfsG(__global const u16* p)
{
    const float3 v = vload_half3(0, (__global const half*)p);
    return make_float4(v.x, v.y, v.z, 0.f);
}
TN_INLINE float4 makeFloat3From4HalfsG(__global const u16* p) { return makeFloat4From3HalfsG(p); }
TN_INLINE float4 makeFloat3From4Halfs(const u16* p)
{
    const float3 v = vload_half3(0, (const half*)p);
    return make_float4(v.x, v.y, v.z, 0.f);
}
TN_INLINE void store4HalfsFromFloat4(float4 f, u16* p) { vstore_half4_rte(f, 0, (half*)p); }
TN_INLINE void store4HalfsFromFloat4G(float4 f, __global u16* p) { vstore_half4_rte(f, 0, (__global half*)p); }
#endif

// ---------------------------------------------------------------------------
// Packing. Unit directions: octahedral coordinates in [0, 1]^2, as two
// 16-bit halves of one word (x in bits 16 to 31). Colours: 8-bit red, green
// and blue mantissas over a shared biased exponent in bits 0 to 7.

TN_INLINE float tnSignNotNegative(float v) { return v >= 0.f ? 1.f : -1.f; }

TN_INLINE float2 OctWrap(float2 v)
{
    return make_float2((1.f - fabs(v.y)) * tnSignNotNegative(v.x), (1.f - fabs(v.x)) * tnSignNotNegative(v.y));
}

TN_INLINE float2 encodeDir(float4 n)
{
    const float s = fabs(n.x) + fabs(n.y) + fabs(n.z);
    float2 e = make_float2(n.x / s, n.y / s);
    if (n.z < 0.f) e = OctWrap(e);
    return make_float2(e.x * 0.5f + 0.5f, e.y * 0.5f + 0.5f);
}

// The host decodes a direction at every hit and closure read: inlined, its
// float4 does not come back from a call in two halves joined through memory.
#ifdef CPU_IMPLEMENTATION
TN_FORCE_INLINE float4 decodeDir(float2 f)
#else
TN_INLINE float4 decodeDir(float2 f)
#endif
{
    f = make_float2(f.x * 2.f - 1.f, f.y * 2.f - 1.f);
    float4 n = make_float4(f.x, f.y, 1.f - fabs(f.x) - fabs(f.y), 0.f);
    const float t = clamp(-n.z, 0.f, 1.f);
    n.x += n.x >= 0.f ? -t : t;
    n.y += n.y >= 0.f ? -t : t;
    return normalize3(n);
}

// A coordinate in [0, 1] to 16 bits by truncation; values outside (and a
// NaN from a zero vector) are held to the square.
TN_INLINE u32 tnQuantize16(float v) { return (u32)(fmin(fmax(v, 0.f), 1.f) * 65535.f); }

TN_INLINE u32 encodeDir32(float4 n)
{
    const float2 e = encodeDir(n);
    return (tnQuantize16(e.x) << 16) | tnQuantize16(e.y);
}

TN_INLINE float4 decodeDir32(u32 a)
{
    return decodeDir(make_float2((float)((a >> 16) & 0xffffu) / 65535.f, (float)(a & 0xffffu) / 65535.f));
}

// Negative components count as 0, colours whose largest component is below
// 1e-32 (or NaN) encode as 0, and colours from 2^127 up saturate to the
// largest word instead of overflowing the exponent byte.
// The bytes are rounded to the nearest step. Truncating them would make every
// closure weight darker than its colour by up to one step (a few percent in
// a dim channel), a loss that indirect light takes again at every bounce.
TN_INLINE u32 encodeRgb(float4 rgb)
{
    const float r = fmax(rgb.x, 0.f);
    const float g = fmax(rgb.y, 0.f);
    const float b = fmax(rgb.z, 0.f);
    const float m = fmax(r, fmax(g, b));
    if (!(m >= 1e-32f)) return 0u;
    if (!(m < 1.70141183e38f)) return 0xffffffffu;
    // m is a positive normal number here: frexp's fraction and exponent
    // straight from its bits, without the library call.
    const u32 mb = as_uint(m);
    int e = (int)(mb >> 23) - 126;
    const float f = as_float((mb & 0x007fffffu) | 0x3f000000u);
    float k = f * 256.f / m;
    // A largest byte that rounds up to 256 takes the next exponent.
    if (m * k + 0.5f >= 256.f)
    {
        if (e + 129 > 255) return 0xffffffffu;
        k *= 0.5f;
        e += 1;
    }
    const u32 rb = min((u32)(int)(r * k + 0.5f), 255u);
    const u32 gb = min((u32)(int)(g * k + 0.5f), 255u);
    const u32 bb = min((u32)(int)(b * k + 0.5f), 255u);
    return (rb << 24) | (gb << 16) | (bb << 8) | (u32)(e + 128);
}

TN_INLINE float4 decodeRgb(u32 a)
{
    if (a == 0u) return make_float4(0.f, 0.f, 0.f, 0.f);
    const int e = (int)(a & 0xffu) - 128 - 8;
    const float r = (float)((a >> 24) & 0xffu), g = (float)((a >> 16) & 0xffu), b = (float)((a >> 8) & 0xffu);
    // With a normal scale 2^e (e >= -126; e is at most 119) a byte times
    // the scale is exact, the same float that ldexp gives.
    if (e >= -126)
    {
        const float s = as_float((u32)(e + 127) << 23);
        return make_float4(r * s, g * s, b * s, 0.f);
    }
    return make_float4(ldexp(r, e), ldexp(g, e), ldexp(b, e), 0.f);
}

#endif
