#ifndef TARNEL_CLKERNELS_OOCCACHELOOKUP_H
#define TARNEL_CLKERNELS_OOCCACHELOOKUP_H

// Line addressing of the first engine's out-of-core texture cache, one text
// for the host cache (Cache/FileCache) and the device lookup (TextureOoc.h),
// so that both pick the same set and compare the same header for a line.
// The header, same-line and age-key rules are the ones both engines share
// (TarnelCommon Cache/OocLineRules.h, which precedes this text in a device
// program); this cache has OOC_WAYS slots per set (way w of set s is slot
// s * OOC_WAYS + w) and selects sets with the mixed hash.
// ClCompat.h comes first in a device program.

#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "Cache/OocLineRules.h"
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

#define OOC_WAYS 4u

// The set of line `line` of file `file` in a cache of `sets` sets (at least 1).
GM_FUNC OOC_U64 oocSetOf(OOC_U64 file, OOC_U64 line, OOC_U64 sets) { return oocMixedSet(file, line, sets); }

GM_NS_END
TARNEL_NS_END

#endif
