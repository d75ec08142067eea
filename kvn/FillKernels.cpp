/*
 * Holds the source, unit size and group size of each fill kernel and looks them up by enumerator.
 */
#include "kvn/FillKernels.h"

namespace kvn
{
namespace
{
// Entries stand in FillKernel's order, because the enumerator is the index. n counts elements, not
// bytes: clearing 64 bytes with _memclear_u4 needs n = 4.
constexpr FillKernelForm kForms[] = {
    {"_memclear_c",
     "__kernel void _memclear_c(__global uchar* p, uint n) { uint i = get_global_id(0); if (i < n) p[i] = 0; }", 1,
     256},
    {"_memclear_u4",
     "__kernel void _memclear_u4(__global uint4* p, uint n) { uint i = get_global_id(0); if (i < n) p[i] = "
     "(uint4)(0u); }",
     16, 256},
    {"fillC",
     "__kernel void fillC(__global uchar* p, uint v, uint n) { uint i = get_global_id(0); if (i < n) p[i] = "
     "(uchar)v; }",
     1, 64},
    {"fillI", "__kernel void fillI(__global uint* p, uint v, uint n) { uint i = get_global_id(0); if (i < n) p[i] = v; }",
     4, 64},
};
} // namespace

const FillKernelForm& fillKernelForm(FillKernel kernel) { return kForms[static_cast<int>(kernel)]; }
} // namespace kvn
