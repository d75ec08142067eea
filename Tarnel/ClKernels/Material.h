#ifndef TARNEL_CLKERNELS_MATERIAL_H
#define TARNEL_CLKERNELS_MATERIAL_H

// Material-side helpers of the path tracer's device programs that do not
// depend on the material system (which follows in its own sources): the
// world's material colour table, one half4 per entry, which the debug views
// and the id AOVs index by material, object or group id modulo its size.
#ifdef __OPENCL_VERSION__

// Entry id modulo count of the colour table; zero for an empty table.
static inline float4 Material_colorTableEntry(__global const half* table, uint id, int count)
{
    if (!table || count <= 0) return (float4)(0.f);
    return vload_half4(id % (uint)count, table);
}

#endif
#endif
