#ifndef TARNEL_CLKERNELS_SHADINGRULES_H
#define TARNEL_CLKERNELS_SHADINGRULES_H

// Per-ray rules of the path tracer's shading stages that the host tests read
// as well: where a path ends at its depth limit, and what one ambient-
// occlusion ray adds to the AO result of its path ray. Written once for the
// engine (C++) and the device programs (OpenCL C, after ClCompat.h).
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

// Previous pdf of a specular (singular) scattering.
#define SHR_SPECULAR_PDF 1.0f

// Whether the ray's hit is to become a miss. A path is ended when a forced
// kill is in effect past the primary hit or when it is deeper than the bounce
// limit; paths at a volume scattering point and paths whose last scattering
// was specular keep their hit.
GM_FUNC int shrClearsHit(int depth, int maxRecursion, uint32_t forceKill, float prevPdf, int scatterEvent)
{
    if (scatterEvent) return 0;
    const int kill = (forceKill != 0u && depth != 0) || depth > maxRecursion;
    return kill && prevPdf != SHR_SPECULAR_PDF;
}

// The AO result after one AO ray of a pass: a ray that hit something adds
// 1 / rayCount to x for the outside (side 0) and to y for the inside.
GM_FUNC float2 shrAoAccumulate(float2 ao, int side, int hit, int rayCount)
{
    if (!hit || rayCount <= 0) return ao;
    const float step = 1.0f / (float)rayCount;
    if (side == 0)
        ao.x += step;
    else
        ao.y += step;
    return ao;
}

GM_NS_END
TARNEL_NS_END

#endif
