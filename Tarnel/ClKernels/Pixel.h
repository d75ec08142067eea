#ifndef TARNEL_CLKERNELS_PIXEL_H
#define TARNEL_CLKERNELS_PIXEL_H

// Adding a sample to a pixel of the frame buffer (float4 per pixel: rgb sums,
// w = sample weight) or of a half4 AOV buffer (four halves per pixel). Rays
// of one launch can meet the same pixel (shadow rays of several lights,
// paths of several samples), so every add is atomic: floats through a
// compare-and-swap loop on their bits (OpenCL 1.2 has no float atomics), the
// halves of an AOV pixel as two 32-bit pairs.
#ifdef __OPENCL_VERSION__

static inline void Pixel_atomicAddFloat(volatile __global float* p, float v)
{
    if (v == 0.f) return;
    volatile __global uint* bits = (volatile __global uint*)p;
    uint old = *bits;
    for (;;)
    {
        const float sum = as_float(old) + v;
        // A sum that is no longer finite would stay so: the add is dropped.
        if (!isfinite(sum)) return;
        const uint next = as_uint(sum);
        const uint seen = atomic_cmpxchg(bits, old, next);
        if (seen == old) return;
        old = seen;
    }
}

#if defined(cl_khr_int64_base_atomics) && defined(__ENDIAN_LITTLE__)
#pragma OPENCL EXTENSION cl_khr_int64_base_atomics : enable
#define PIXEL_PAIR_ATOMICS 1

// Two neighbouring floats (a 64-bit aligned pair, the first in the low
// word) plus (a, b) in one compare-and-swap loop. Each float takes its add
// as Pixel_atomicAddFloat takes it: a zero add, or one that would leave the
// sum not finite, leaves that float as it is.
static inline void Pixel_atomicAddFloatPair(volatile __global ulong* p, float a, float b)
{
    if (a == 0.f && b == 0.f) return;
    ulong old = *p;
    for (;;)
    {
        const uint lo = (uint)old, hi = (uint)(old >> 32);
        const float x = as_float(lo) + a, y = as_float(hi) + b;
        const uint nextLo = a == 0.f || !isfinite(x) ? lo : as_uint(x);
        const uint nextHi = b == 0.f || !isfinite(y) ? hi : as_uint(y);
        const ulong next = (ulong)nextLo | ((ulong)nextHi << 32);
        if (next == old) return;
        const ulong seen = atom_cmpxchg(p, old, next);
        if (seen == old) return;
        old = seen;
    }
}
#endif

// The rgb of c into the frame-buffer pixel (w untouched). A contribution
// that is not finite, or would make the pixel's sum so, would poison every
// later sum of the pixel: it is dropped, as the CPU world drops it. Where
// the device has 64-bit atomics, r and g go in one compare-and-swap.
__attribute__((always_inline)) static inline void Pixel_addRgb(__global float4* fb, uint pixel, float4 c)
{
    if (!isfinite(c.x) || !isfinite(c.y) || !isfinite(c.z)) return;
    volatile __global float* p = (volatile __global float*)(fb + pixel);
#ifdef PIXEL_PAIR_ATOMICS
    Pixel_atomicAddFloatPair((volatile __global ulong*)p, c.x, c.y);
#else
    Pixel_atomicAddFloat(p + 0, c.x);
    Pixel_atomicAddFloat(p + 1, c.y);
#endif
    Pixel_atomicAddFloat(p + 2, c.z);
}

// w into the frame-buffer pixel's weight.
static inline void Pixel_addW(__global float4* fb, uint pixel, float w)
{
    Pixel_atomicAddFloat((volatile __global float*)(fb + pixel) + 3, w);
}

// All four components of c.
static inline void Pixel_add(__global float4* fb, uint pixel, float4 c)
{
    Pixel_addRgb(fb, pixel, c);
    Pixel_addW(fb, pixel, c.w);
}

// The largest finite half.
#define PIXEL_HALF_MAX 65504.f

// A pair of halves (low, high) of a 32-bit word plus (a, b), rounded to the
// nearest half. A sum beyond the half range is held at the largest finite
// half: the CPU world sums in floats, where it is still finite, and an
// infinity would stay in the pixel for good.
static inline uint Pixel_addToHalfPair(uint word, float a, float b)
{
    ushort h[2];
    h[0] = (ushort)(word & 0xFFFFu);
    h[1] = (ushort)(word >> 16);
    const float x = clamp(vload_half(0, (const half*)h) + a, -PIXEL_HALF_MAX, PIXEL_HALF_MAX);
    const float y = clamp(vload_half(1, (const half*)h) + b, -PIXEL_HALF_MAX, PIXEL_HALF_MAX);
    vstore_half_rte(x, 0, (half*)h);
    vstore_half_rte(y, 1, (half*)h);
    return (uint)h[0] | ((uint)h[1] << 16);
}

static inline void Pixel_atomicAddHalfPair(volatile __global uint* word, float a, float b)
{
    if (a == 0.f && b == 0.f) return;
    uint old = *word;
    for (;;)
    {
        const uint seen = atomic_cmpxchg(word, old, Pixel_addToHalfPair(old, a, b));
        if (seen == old) return;
        old = seen;
    }
}

// c into the four halves of an AOV pixel (halves x, y, z, w at 4 * pixel).
// An rgb that is not finite is dropped (its w still counts), as the frame
// buffer and the CPU world drop it; so is a w that is not finite.
static inline void Pixel_addHalf4(__global half* aov, uint pixel, float4 c)
{
    if (!isfinite(c.x) || !isfinite(c.y) || !isfinite(c.z)) c.x = c.y = c.z = 0.f;
    if (!isfinite(c.w)) c.w = 0.f;
    volatile __global uint* words = (volatile __global uint*)(aov + 4u * pixel);
    Pixel_atomicAddHalfPair(words, c.x, c.y);
    Pixel_atomicAddHalfPair(words + 1, c.z, c.w);
}

// The rgb of c into an AOV pixel; its w untouched.
static inline void Pixel_addHalfRgb(__global half* aov, uint pixel, float4 c)
{
    Pixel_addHalf4(aov, pixel, (float4)(c.x, c.y, c.z, 0.f));
}

// w into an AOV pixel's weight; a w that is not finite is dropped, as in
// Pixel_addHalf4.
static inline void Pixel_addHalfW(__global half* aov, uint pixel, float w)
{
    if (!isfinite(w)) return;
    Pixel_atomicAddHalfPair((volatile __global uint*)(aov + 4u * pixel) + 1, 0.f, w);
}

#endif
#endif
