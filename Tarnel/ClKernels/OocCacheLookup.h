#ifndef TARNEL_CLKERNELS_OOCCACHELOOKUP_H
#define TARNEL_CLKERNELS_OOCCACHELOOKUP_H

// Line addressing of the out-of-core texture cache, one text for the host
// cache (Cache/FileCache) and the device lookup (TextureOoc.h), so that both
// pick the same set and compare the same header for a line.
//
// A byte is addressed by (file index, byte offset); its line is offset / line
// size. The cache has `sets` sets of OOC_WAYS slots each (way w of set s is
// slot s * OOC_WAYS + w), one 64-bit header per slot:
//   bit 63      set in every stored header (0 means an empty slot)
//   bits 36-62  the low 27 bits of the line number (bit 27 falls on bit 63)
//   bits 8-35   the low 28 bits of the file index
//   bits 0-7    the host's time stamp; lookups ignore it
// ClCompat.h comes first in a device program.

#ifdef __OPENCL_VERSION__
#define OOC_U64 ulong
#else
#include "ClKernels/ClCompat.h"
#define OOC_U64 uint64_t
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

#define OOC_WAYS 4u
#define OOC_VALID_BIT (((OOC_U64)1) << 63)
#define OOC_STAMP_BITS ((OOC_U64)0xFF)

// The 64-bit mixer of set selection.
GM_FUNC OOC_U64 oocMix(OOC_U64 x)
{
    x ^= x >> 31;
    x *= (OOC_U64)0x7fb5d329728ea185UL;
    x ^= x >> 27;
    x *= (OOC_U64)0x81dadef4bc2dd44dUL;
    x ^= x >> 33;
    return x;
}

// The set of line `line` of file `file` in a cache of `sets` sets (at least 1).
GM_FUNC OOC_U64 oocSetOf(OOC_U64 file, OOC_U64 line, OOC_U64 sets)
{
    return (line + oocMix((line << 32) | file)) % sets;
}

// The header of a line without its stamp.
GM_FUNC OOC_U64 oocLineHeader(OOC_U64 file, OOC_U64 line)
{
    return OOC_VALID_BIT | ((line & (OOC_U64)0x0FFFFFFF) << 36) | ((file & (OOC_U64)0x0FFFFFFF) << 8);
}

// True when a stored header names the same line as another (stamps aside).
GM_FUNC bool oocSameLine(OOC_U64 a, OOC_U64 b) { return (a >> 8) == (b >> 8); }

GM_NS_END
TARNEL_NS_END

#endif
