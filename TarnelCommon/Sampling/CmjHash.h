#ifndef TARNELCOMMON_SAMPLING_CMJHASH_H
#define TARNELCOMMON_SAMPLING_CMJHASH_H

// The two hashes of correlated multi-jittered sampling, one text for the
// host samplers and the device kernels (it compiles as C++ and is embedded
// as OpenCL C into the kernels), so that host and device draw the same
// numbers: a permutation of [0, l) selected by a scramble p (cycle walking
// over the next power of two), and a float in [0, 1) from an index under a
// scramble. All arithmetic is unsigned 32-bit with wrap-around.

#ifdef __OPENCL_VERSION__
#define CMJ_U32 uint
#define CMJ_FUNC static inline
#else
#include <cstdint>
#define CMJ_U32 uint32_t
#define CMJ_FUNC inline
#endif

// Element i of the permutation of [0, l) selected by p.
CMJ_FUNC CMJ_U32 cmjPermute(CMJ_U32 i, CMJ_U32 l, CMJ_U32 p)
{
    CMJ_U32 w = l - 1u;
    w |= w >> 1;
    w |= w >> 2;
    w |= w >> 4;
    w |= w >> 8;
    w |= w >> 16;
    do
    {
        i ^= p;
        i *= 0xe170893du;
        i ^= p >> 16;
        i ^= (i & w) >> 4;
        i ^= p >> 8;
        i *= 0x0929eb3fu;
        i ^= p >> 23;
        i ^= (i & w) >> 1;
        i *= 1u | (p >> 27);
        i *= 0x6935fa69u;
        i ^= (i & w) >> 11;
        i *= 0x74dcb303u;
        i ^= (i & w) >> 2;
        i *= 0x9e501cc3u;
        i ^= (i & w) >> 2;
        i *= 0xc860a3dfu;
        i &= w;
        i ^= i >> 5;
    } while (i >= l);
    // w + 1 == l: a power of two, where the remainder is a mask.
    return w + 1u == l ? (i + p) & w : (i + p) % l;
}

// Float in [0, 1) from index i under the scramble p.
CMJ_FUNC float cmjHash(CMJ_U32 i, CMJ_U32 p)
{
    i ^= p;
    i ^= i >> 17;
    i ^= i >> 10;
    i *= 0xb36534e5u;
    i ^= i >> 12;
    i ^= i >> 21;
    i *= 0x93fc4795u;
    i ^= 0xdf6e307fu;
    i ^= i >> 17;
    i *= 1u | (p >> 18);
    return (float)i * (1.f / 4294967808.0f);
}

#undef CMJ_U32
#undef CMJ_FUNC

#endif
