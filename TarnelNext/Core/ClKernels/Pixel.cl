#line 2 "Pixel.cl"
// Accumulation into shared frame buffers with compare-and-swap loops on
// 32-bit words: floats, and pixels of four halves (eight bytes, two words:
// x and y in the first, z and w in the second, the lower half first).
#ifndef TNN_PIXEL_CL
#define TNN_PIXEL_CL

#ifdef CPU_IMPLEMENTATION
TN_INLINE u32 Pixel_load(volatile u32* word) { return __atomic_load_n(word, __ATOMIC_RELAXED); }
TN_INLINE u32 Pixel_cas(volatile u32* word, u32 expected, u32 desired)
{
    __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    return expected;
}
TN_INLINE float Pixel_halfToFloat(u32 bits) { return halfBitsToFloat((u16)bits); }
TN_INLINE u32 Pixel_floatToHalf(float f) { return floatToHalfBits(f); }
#define TN_PIXEL_WORD volatile u32*
#else
TN_INLINE u32 Pixel_load(volatile __global u32* word) { return *word; }
TN_INLINE u32 Pixel_cas(volatile __global u32* word, u32 expected, u32 desired)
{
    return atomic_cmpxchg(word, expected, desired);
}
TN_INLINE float Pixel_halfToFloat(u32 bits)
{
    const u16 h = (u16)bits;
    return vload_half(0, (const half*)&h);
}
TN_INLINE u32 Pixel_floatToHalf(float f)
{
    u16 h;
    vstore_half_rte(f, 0, (half*)&h);
    return h;
}
#define TN_PIXEL_WORD volatile __global u32*
#endif

// *f += v atomically; a sum of exactly FLT_MAX keeps the old value.
TN_INLINE void AtomicAddF(TN_PIXEL_WORD f, float v)
{
    u32 old = Pixel_load(f);
    for (;;)
    {
        const float sum = as_float(old) + v;
        if (sum == FLT_MAX) return;
        const u32 seen = Pixel_cas(f, old, as_uint(sum));
        if (seen == old) return;
        old = seen;
    }
}

// The word holds (value, depth) as two halves, value in the lower one. The
// nearest value wins; a stored depth of 0 means empty, and an equal depth
// keeps the value already there.
TN_INLINE void atomMinYHalf2(TN_PIXEL_WORD word, float v, float z)
{
    u32 old = Pixel_load(word);
    const u32 desired = Pixel_floatToHalf(v) | (Pixel_floatToHalf(z) << 16);
    for (;;)
    {
        const float depth = Pixel_halfToFloat(old >> 16);
        if (!(depth == 0.f || z < depth)) return;
        const u32 seen = Pixel_cas(word, old, desired);
        if (seen == old) return;
        old = seen;
    }
}

// Adds b to the upper half and a to the lower half, one compare-and-swap
// loop each.
TN_INLINE void atomicAddHalf2(TN_PIXEL_WORD word, float a, float b)
{
    u32 old = Pixel_load(word);
    for (;;)
    {
        const u32 upper = Pixel_floatToHalf(Pixel_halfToFloat(old >> 16) + b);
        const u32 seen = Pixel_cas(word, old, (old & 0xffffu) | (upper << 16));
        if (seen == old) break;
        old = seen;
    }
    old = Pixel_load(word);
    for (;;)
    {
        const u32 lower = Pixel_floatToHalf(Pixel_halfToFloat(old & 0xffffu) + a);
        const u32 seen = Pixel_cas(word, old, (old & 0xffff0000u) | lower);
        if (seen == old) break;
        old = seen;
    }
}

// Each half pair is updated atomically; the four channels not as one unit.
TN_INLINE void accHalf4(TN_PIXEL_WORD buffer, u32 index, float4 f)
{
    atomicAddHalf2(buffer + 2u * index, f.x, f.y);
    atomicAddHalf2(buffer + 2u * index + 1u, f.z, f.w);
}

// Stores a pixel that one work item owns, without atomics.
#ifdef CPU_IMPLEMENTATION
TN_INLINE void writeHalf4(u16* buffer, u32 index, float4 f) { store4HalfsFromFloat4G(f, buffer + 4u * index); }
#else
TN_INLINE void writeHalf4(__global u16* buffer, u32 index, float4 f) { store4HalfsFromFloat4G(f, buffer + 4u * index); }
#endif

#endif
