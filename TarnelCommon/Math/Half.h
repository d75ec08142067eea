#pragma once

// Half-precision floats of the engines: the OpenEXR half type (round to nearest
// even on conversion from float, exact table-driven conversion back to float),
// and a conversion back to float by bit manipulation that gives the table's
// bits for every pattern without reading the 256 KiB table; where the
// processor converts halves itself, four at once by its own instruction.
#include <Imath/half.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#endif

namespace Tarnel
{
using half = Imath::half;

// The float of half bits h, exact for every pattern: signed zeros,
// subnormals (rescaled by one exact float subtraction, so flush-to-zero
// modes do not touch them), normals, infinities and NaNs (payload kept, the
// quiet bit among it).
inline float halfBitsToFloat32(uint16_t h)
{
    constexpr uint32_t kExponent = 0x7c00u << 13;      // the half exponent field moved to float place
    constexpr uint32_t kRebias = (127u - 15u) << 23;   // half to float exponent bias
    constexpr uint32_t kSubnormalMagic = 113u << 23;   // 2^-14 as float bits
    uint32_t bits = (uint32_t(h) & 0x7fffu) << 13;
    const uint32_t exponent = bits & kExponent;
    bits += kRebias;
    float f;
    if (exponent == kExponent)
        bits += (128u - 16u) << 23; // infinity or NaN: exponent all ones
    else if (exponent == 0)
    {
        // Zero or subnormal: m 2^-24 is (2^-14 + m 2^-24) - 2^-14.
        bits += 1u << 23;
        std::memcpy(&f, &bits, 4);
        constexpr float kMagic = 6.103515625e-05f;
        static_assert(kSubnormalMagic == 0x38800000u);
        f -= kMagic;
        std::memcpy(&bits, &f, 4);
    }
    bits |= (uint32_t(h) & 0x8000u) << 16;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline float halfToFloat32(half h) { return halfBitsToFloat32(h.bits()); }

#if defined(__x86_64__)
// Whether half4BitsToFloat4Hardware may run here: the processor has the
// half conversions and the system keeps the vector state they use. Read
// once when the library is loaded.
inline const bool kHalfConversionInHardware = [] {
    // Leaf 1: ecx bit 29 the half conversions, bit 28 the vector extension
    // they belong to, bit 27 the system's state-save instructions; the
    // system's enabled-state word must then hold the SSE and AVX registers.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    constexpr unsigned kNeeded = (1u << 29) | (1u << 28) | (1u << 27);
    if ((ecx & kNeeded) != kNeeded) return false;
    unsigned low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0u));
    (void)high;
    return (low & 0x6u) == 0x6u;
}();

// The four halves stored at p as floats, by the processor's conversion (one
// instruction; only where kHalfConversionInHardware). Every pattern gives
// halfBitsToFloat32's bits but a signalling NaN, which comes back quiet;
// subnormals are converted whatever the denormal modes.
inline __m128 half4BitsToFloat4Hardware(const void* p)
{
    using Halves = uint64_t __attribute__((may_alias));
    __m128 r;
    // The instruction is assembled here whatever the compiler targets; the
    // caller has checked that the processor runs it.
    asm("vcvtph2ps %1, %0" : "=x"(r) : "m"(*static_cast<const Halves*>(p)));
    return r;
}

// half4BitsToFloat4Hardware of the four halves in the low 64 bits of h, for
// halves put together in a register (a load of them just stored in parts
// would wait for the stores).
inline __m128 half4BitsToFloat4Hardware(__m128i h)
{
    __m128 r;
    asm("vcvtph2ps %1, %0" : "=x"(r) : "x"(h));
    return r;
}

// The four floats of v stored at p as halves by the processor's conversion,
// rounded to nearest even as the half type rounds (only where
// kHalfConversionInHardware). Every float gives the half type's bits but a
// signalling NaN, which comes back quiet;
// subnormal inputs, far below the smallest half, give zeros of their sign
// whatever the denormal modes.
inline void float4ToHalf4BitsHardware(__m128 v, void* p)
{
    using Halves = uint64_t __attribute__((may_alias));
    asm("vcvtps2ph $0, %1, %0" : "=m"(*static_cast<Halves*>(p)) : "x"(v));
}

// One float's half bits by the same conversion (only where
// kHalfConversionInHardware).
inline uint16_t floatToHalfBitsHardware(float f)
{
    __m128i r;
    asm("vcvtps2ph $0, %1, %0" : "=x"(r) : "x"(_mm_set_ss(f)));
    return static_cast<uint16_t>(_mm_cvtsi128_si32(r));
}
#endif

// The half nearest to x in the direction of zero: the rounded value, stepped
// back by one unit where rounding went away from zero. Finite values beyond
// the half range give the largest finite half of their sign; infinities and
// NaN are kept.
inline half halfTowardZero(float x)
{
    half h(x);
    if (std::fabs(static_cast<float>(h)) > std::fabs(x))
        h.setBits(static_cast<unsigned short>(h.bits() - 1));
    return h;
}
} // namespace Tarnel
