// Utility kernels of the engine, built with the element type as a define.

#ifndef TYPE
#define TYPE int
#endif

// Zeroes `size` elements of gDst from element `offset` on; work items at or
// beyond size do nothing.
__kernel void _soaclear4(__global TYPE* gDst, int size, int offset)
{
    const int g = get_global_id(0);
    if (g >= size) return;
    gDst[offset + g] = (TYPE)(0);
}
