#ifndef TARNEL_CLKERNELS_GRAPHMATERIALSYSTEMKERNELSSHADOWRAY1_CL
#define TARNEL_CLKERNELS_GRAPHMATERIALSYSTEMKERNELSSHADOWRAY1_CL

// The list of live shadow rays between the segments of the shadow
// extension, and the medium each shadow ray starts in; before the first
// segment one kernel does the preparation, the list and the media.

// Before the first segment: a shadow ray of a path without hit dies; a dead
// shadow ray loses its throughput (its pdf too, so nothing accumulates); a
// live one keeps the mean of its unoccluded throughput in its pixel slot,
// for the shadow catcher. Prepares ray i (below the count); true when it is
// live.
static inline bool alPrepare(__global char* gShadowRays, __global const Hit* gHits,
                             __global char* gShadowShadingData, uint i)
{
    __global Ray* ray = GpuData_rayPtr(gShadowRays, i);
    if (srNoHit(gHits[i])) ray->m_from.w = 0.f;
    __global float4* throughput = &SOA_REF(float4, gShadowShadingData, SR_SD_THROUGHPUT, i);
    if (ray->m_from.w == 0.f)
    {
        *throughput = (float4)(0.f, 0.f, 0.f, 0.f);
        return false;
    }
    const float4 t = *throughput;
    SOA_REF(float, gShadowShadingData, SR_SD_TARGET, i) = (t.x + t.y + t.z) * (1.f / 3.f);
    return true;
}

__kernel void GetActiveListPrepareKernel(__global char* gShadowRays, __global const Hit* gHits,
                                         __global char* gShadowShadingData, __global const int* gRayCount)
{
    const uint i = get_global_id(0);
    if (i >= (uint)gRayCount[0]) return;
    (void)alPrepare(gShadowRays, gHits, gShadowShadingData, i);
}

// Appends the index of every live shadow ray below the count to the active
// list: a count per work-group in local memory, one global add per group.
// The group's live rays take consecutive slots of the list: slot is the
// work-item's place among them (-1 for a ray not listed).
static inline void alAppend(int slot, int i, __local int* groupCount, __local int* groupBase,
                            __global int* gActiveIndices, __global int* gShadowCount)
{
    barrier(CLK_LOCAL_MEM_FENCE);
    if (get_local_id(0) == 0) *groupBase = *groupCount > 0 ? atomic_add(gShadowCount, *groupCount) : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (slot >= 0) gActiveIndices[*groupBase + slot] = i;
}

__kernel void GetActiveListKernel(__global char* gShadowRays, __global const int* gRayCount,
                                  __global int* gActiveIndices, __global int* gShadowCount)
{
    __local int groupCount;
    __local int groupBase;
    const uint i = get_global_id(0);
    if (get_local_id(0) == 0) groupCount = 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    int slot = -1;
    if (i < (uint)gRayCount[0] && srAlive(srLoadRay(gShadowRays, i))) slot = atomic_inc(&groupCount);
    alAppend(slot, (int)i, &groupCount, &groupBase, gActiveIndices, gShadowCount);
}

// The medium each listed shadow ray starts in, into its tile slot: the
// material of the medium its path is scattering in, or -1 when the path is
// at a surface or the material has no volume closure.
// The medium shadow ray i starts in (see FillPrevVolumeMaterialKernel).
static inline void alStartMedium(SCENE_ARGS, __global char* gShadingData, __global char* gShadowShadingData,
                                 __global char* gPathData, uint i)
{
    const uint tile = SOA_REF(uint, gShadingData, SR_SD_TILE, i);
    int volume = -1;
    if (tile != SR_NO_PIXEL && (srFlagBits(gPathData, tile) & SDFLAGS_SCATTER_EVENT) != 0u)
    {
        const int material = srCurrentVolume(gPathData, tile);
        __global const GraphMaterialDescCmp* d = srMaterial(material, SCENE_ARG_LIST);
        if (d && d->m_volumeNode != 0xFFFFFFFFu) volume = material;
    }
    SOA_REF(int, gShadowShadingData, SR_SD_TILE, i) = volume;
}

__kernel void FillPrevVolumeMaterialKernel(SCENE_ARGS, __global const int* gActiveIndices, __global const Hit* gHits,
                                           __global char* gShadingData, __global const int* gShadowCount,
                                           __global char* gShadowShadingData, __global char* gPathData)
{
    const uint k = get_global_id(0);
    if (k >= (uint)gShadowCount[0]) return;
    (void)gHits;
    alStartMedium(SCENE_ARG_LIST, gShadingData, gShadowShadingData, gPathData, (uint)gActiveIndices[k]);
}

// The three steps before the first segment in one launch: each shadow ray
// below the count is prepared, listed when live, and given the medium it
// starts in. Every step reads and writes only ray i's own records, so
// doing them one ray after another gives what the three kernels give.
__kernel void GetActiveListFirstKernel(SCENE_ARGS, __global char* gShadowRays, __global const Hit* gHits,
                                       __global char* gShadingData, __global char* gShadowShadingData,
                                       __global char* gPathData, __global const int* gRayCount,
                                       __global int* gActiveIndices, __global int* gShadowCount)
{
    __local int groupCount;
    __local int groupBase;
    const uint i = get_global_id(0);
    if (get_local_id(0) == 0) groupCount = 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    int slot = -1;
    if (i < (uint)gRayCount[0] && alPrepare(gShadowRays, gHits, gShadowShadingData, i))
    {
        alStartMedium(SCENE_ARG_LIST, gShadingData, gShadowShadingData, gPathData, i);
        slot = atomic_inc(&groupCount);
    }
    alAppend(slot, (int)i, &groupCount, &groupBase, gActiveIndices, gShadowCount);
}

#endif
