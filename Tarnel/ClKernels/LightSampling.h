#ifndef TARNEL_CLKERNELS_LIGHTSAMPLING_H
#define TARNEL_CLKERNELS_LIGHTSAMPLING_H

// The choices of the light samplers, shared by the CPU path tracer and the
// GPU samplers' host and device code:
// a uniform pick, the search of a cumulative power table and the lookup of a
// light in a sorted index list. ClCompat.h comes first in a device program.
//
// A power table of n lights has n + 1 entries: entry i is the summed weight
// of lights 0 .. i - 1 over the total, entry n is 1. Light k owns the cell
// [cdf[k], cdf[k + 1]); a light of weight 0 owns an empty cell and must never
// be picked, whatever u is.

#ifdef __OPENCL_VERSION__
#define LS_GLOBAL __global
#else
#include "ClKernels/ClCompat.h"
#define LS_GLOBAL
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

// Light types (x of a light header).
#define LS_LIGHT_DIRECTIONAL 2
#define LS_LIGHT_IBL 5
#define LS_LIGHT_SKY 7
// Path flag of a shadow-catcher shading point.
#define LS_SHADOW_CATCHER (1u << 7)
// The least probability the split power query returns (2^-23).
#define LS_MIN_SPLIT_PDF 1.1920929e-7f

// floor(u n) held to 0 .. n - 1 (n > 0; NaN picks 0).
GM_FUNC int lightUniformPick(float u, int n)
{
    float scaled = u * (float)n;
    if (!(scaled > 0.f)) return 0;
    return scaled < (float)(n - 1) ? (int)scaled : n - 1;
}

// The light whose cell holds u: the last k in 0 .. n - 1 with cdf[k] <= u,
// moved to the nearest non-empty cell when rounding leaves it empty (n > 0).
GM_FUNC int lightCdfSearch(LS_GLOBAL const float* cdf, int n, float u)
{
    // One light owns the table whatever u is (also NaN).
    if (n == 1) return 0;
    int lo = 0;
    int hi = n - 1;
    while (lo <= hi)
    {
        int mid = (lo + hi) / 2;
        if (cdf[mid] <= u)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    int k = hi > 0 ? hi : 0;
    int down = k;
    while (down > 0 && !(cdf[down + 1] > cdf[down])) --down;
    if (cdf[down + 1] > cdf[down]) return down;
    while (k < n - 1 && !(cdf[k + 1] > cdf[k])) ++k;
    return k;
}

// Width of light k's cell.
GM_FUNC float lightCdfWidth(LS_GLOBAL const float* cdf, int k) { return cdf[k + 1] - cdf[k]; }

// Position of key in an ascending list of n indices, -1 when absent.
GM_FUNC int lightIndexSearch(LS_GLOBAL const int* list, int n, int key)
{
    int lo = 0;
    int hi = n - 1;
    while (lo <= hi)
    {
        int mid = (lo + hi) / 2;
        if (list[mid] < key)
            lo = mid + 1;
        else if (list[mid] > key)
            hi = mid - 1;
        else
            return mid;
    }
    return -1;
}

// Group of a light type in the split samplers: 0 environment, 1 directional,
// 2 the others.
GM_FUNC int lightSplitGroup(int type)
{
    if (type == LS_LIGHT_IBL || type == LS_LIGHT_SKY) return 0;
    return type == LS_LIGHT_DIRECTIONAL ? 1 : 2;
}

GM_NS_END
TARNEL_NS_END

#endif
