#ifndef TARNEL_CLKERNELS_SOAACCESS_H
#define TARNEL_CLKERNELS_SOAACCESS_H

// Structure-of-arrays buffers of the path tracer (rays, shading data, path
// data), read the same way on the host and the device. A buffer starts with
// eight u32 header words:
//   word 0      header size (32) << 24 | element capacity n (24 bits)
//   word 1 + a  element size of array a << 24 | prefix (sum of the element
//               sizes of arrays 0 .. a - 1); 0 after the last array
// and element e of array a lies at byte 32 + prefix(a) * n + size(a) * e.
// ClCompat.h comes first in a device program.

#ifdef __OPENCL_VERSION__
#define SOA_GLOBAL __global
#else
#include "ClKernels/ClCompat.h"
#include <cstddef>
#define SOA_GLOBAL
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

#define SOA_HEADER_BYTES 32u
#define SOA_HEADER_WORDS 8u
#define SOA_MAX_ARRAYS 7u
#define SOA_FIELD_MASK 0xFFFFFFu

GM_FUNC uint32_t soaPackWord(uint32_t high, uint32_t low) { return (high << 24) | (low & SOA_FIELD_MASK); }
GM_FUNC uint32_t soaCapacityOf(uint32_t word0) { return word0 & SOA_FIELD_MASK; }
GM_FUNC uint32_t soaElementSizeOf(uint32_t arrayWord) { return arrayWord >> 24; }
GM_FUNC uint32_t soaPrefixOf(uint32_t arrayWord) { return arrayWord & SOA_FIELD_MASK; }

// Byte offset of element e of the array described by arrayWord.
GM_FUNC size_t soaOffset(uint32_t word0, uint32_t arrayWord, uint32_t e)
{
    return (size_t)SOA_HEADER_BYTES + (size_t)soaPrefixOf(arrayWord) * (size_t)soaCapacityOf(word0) +
           (size_t)soaElementSizeOf(arrayWord) * (size_t)e;
}

// Address of element e of array a in a buffer.
GM_FUNC SOA_GLOBAL char* soaElement(SOA_GLOBAL char* buffer, uint32_t a, uint32_t e)
{
    SOA_GLOBAL const uint32_t* header = (SOA_GLOBAL const uint32_t*)buffer;
    return buffer + soaOffset(header[0], header[1u + a], e);
}

// A buffer's header handed to a kernel by value (the host's copy of it).
// Addressed through it, an element needs no read of the buffer's own header:
// the start of each array is the same for every work-item of the launch and
// is worked out once, where a read of the header would be repeated by each
// work-item after every store the compiler cannot tell apart from it.
typedef struct
{
    uint32_t m_words[SOA_HEADER_WORDS];
} SoaHeader;

// Address of element e of array a in a buffer whose header is h.
GM_FUNC SOA_GLOBAL char* soaElementAt(SOA_GLOBAL char* buffer, const SoaHeader* h, uint32_t a, uint32_t e)
{
    return buffer + soaOffset(h->m_words[0], h->m_words[1u + a], e);
}

GM_NS_END
TARNEL_NS_END

#ifndef __OPENCL_VERSION__
static_assert(sizeof(Tarnel::gm::SoaHeader) == SOA_HEADER_BYTES, "a header passed by value is the buffer's 32 bytes");
#endif

// Typed access to an element, e.g. SOA_REF(float4, gRays, 0, i).
#define SOA_REF(Type, buffer, a, e) (*(SOA_GLOBAL Type*)soaElement((buffer), (a), (e)))

#endif
