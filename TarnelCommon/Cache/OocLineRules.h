#ifndef TARNELCOMMON_CACHE_OOCLINERULES_H
#define TARNELCOMMON_CACHE_OOCLINERULES_H

// Line rules of the out-of-core texture caches of both engines, one text for
// the host caches and the device lookups (it compiles as C++ and is embedded
// as OpenCL C into the kernels), so that host and device always agree.
//
// A byte of a texture is addressed by (file index, byte offset); its line is
// offset / line size. One 64-bit header per cache slot names the line held:
//   bit 63      set in every stored header (0 means an empty slot)
//   bits 36-62  the low 27 bits of the line number (bit 27 falls on bit 63,
//               higher bits are lost)
//   bits 8-35   the low 28 bits of the file index
//   bits 0-7    the host's time stamp of the pass that loaded the line;
//               lookups ignore it
// Victims are chosen by age key: a stamp s read against the current stamp c
// is s + 255 when s <= c, else s; smaller is older, and a line stamped in the
// current pass has the largest key, c + 255.
//
// Set selection differs between the engines: the first engine's 4-way cache
// mixes (line << 32 | file) through a 64-bit finaliser; the second engine's
// 8-way cache multiplies file and line + 1 by two primes and XORs them. All
// arithmetic is unsigned 64-bit with wrap-around.

#ifdef __OPENCL_VERSION__
#define OOC_U64 ulong
#define OOC_U32 uint
#define OOC_FUNC static inline
#else
#include <cstdint>
#define OOC_U64 uint64_t
#define OOC_U32 uint32_t
#define OOC_FUNC inline
namespace Tarnel
{
#endif

#define OOC_VALID_BIT (((OOC_U64)1) << 63)
#define OOC_STAMP_MASK ((OOC_U64)0xFF)
// Bits of the file index a header carries.
#define OOC_FILE_MASK ((OOC_U64)0x0FFFFFFF)

// The header of a line, stamp bits 0.
OOC_FUNC OOC_U64 oocLineHeader(OOC_U64 file, OOC_U64 line)
{
    return OOC_VALID_BIT | ((line & (OOC_U64)0x0FFFFFFF) << 36) | ((file & OOC_FILE_MASK) << 8);
}

// True when two headers name the same line (stamps aside).
OOC_FUNC bool oocSameLine(OOC_U64 a, OOC_U64 b) { return ((a ^ b) >> 8) == 0; }

// The age key of a header's stamp against the current stamp.
OOC_FUNC OOC_U32 oocAgeKey(OOC_U64 header, OOC_U32 current)
{
    const OOC_U32 s = (OOC_U32)(header & OOC_STAMP_MASK);
    return s <= (current & 0xFFu) ? s + 255u : s;
}

// The first engine's 64-bit mixer of set selection.
OOC_FUNC OOC_U64 oocMix(OOC_U64 x)
{
    x ^= x >> 31;
    x *= (OOC_U64)0x7fb5d329728ea185UL;
    x ^= x >> 27;
    x *= (OOC_U64)0x81dadef4bc2dd44dUL;
    x ^= x >> 33;
    return x;
}

// The first engine's set of a line in a cache of `sets` sets (at least 1).
OOC_FUNC OOC_U64 oocMixedSet(OOC_U64 file, OOC_U64 line, OOC_U64 sets)
{
    return (line + oocMix((line << 32) | file)) % sets;
}

// The second engine's set hash, before the modulus.
OOC_FUNC OOC_U64 oocPrimeHash(OOC_U64 file, OOC_U64 line)
{
    return (file * (OOC_U64)73856093) ^ ((line + 1) * (OOC_U64)19349663);
}

// The second engine's set of a line in a cache of `sets` sets (at least 1).
OOC_FUNC OOC_U64 oocPrimeSet(OOC_U64 file, OOC_U64 line, OOC_U64 sets) { return oocPrimeHash(file, line) % sets; }

#ifndef __OPENCL_VERSION__
} // namespace Tarnel
#endif

#endif
