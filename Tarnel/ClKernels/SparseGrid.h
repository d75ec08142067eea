#ifndef TARNEL_CLKERNELS_SPARSEGRID_H
#define TARNEL_CLKERNELS_SPARSEGRID_H

// Grid volumes on the device, shared by the host and device builds. The grid
// pool holds each sparse grid as the block its serialize writes (header of
// 112 bytes, the top-level table, the internal nodes of 8^3 leaf indices,
// the leaves of 8^3 halves) and each remap curve as {count, 0, 0, 0}, the
// maximum, then count float4 samples; a volume record (one per grid volume,
// 96 bytes) gives the volume's transform, the three channel scalings and the
// byte offsets of its grids and curves in the pool (all ones: none).
//
//   SparseGrid_sample          the voxel value at a grid-local point
//   SparseGrid_sampleChannel   remap(scaling x value) of a channel at a world point
//   sparseGridScatter          delta tracking on the density: the collision
//                              distance, the albedo weight and the emission there
//   sparseGridTransmission     ratio-tracking transmittance of a segment

#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "ClKernels/Random.h"
#define SG_GLOBAL
#else
#define SG_GLOBAL __global
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

#define SG_CELL 8
#define SG_NODE_EDGE 64
#define SG_INVALID 0xFFFFFFFFu
#define SG_MAX_STEPS 10000
#define SG_CHANNEL_ALBEDO 0
#define SG_CHANNEL_DENSITY 1
#define SG_CHANNEL_EMISSION 2

typedef struct
{
    float4 m_translation;
    float4 m_quat;
    float4 m_scale;
    float m_scaling[3];
    uint32_t m_padd;
    uint32_t m_grids[3];
    uint32_t m_padd1;
    uint32_t m_remapFuncs[3];
    uint32_t m_padd2;
} SparseGridVolume;

// IEEE half bits to float, by integer arithmetic (both builds).
GM_FUNC float SparseGrid_halfToFloat(uint32_t h)
{
    const uint32_t sign = (h & 0x8000u) << 16;
    uint32_t e = (h >> 10) & 0x1Fu;
    uint32_t m = h & 0x3FFu;
    uint32_t bits;
    if (e == 0u)
    {
        if (m == 0u)
            bits = sign;
        else
        {
            // Subnormal: normalise the mantissa.
            e = 113u;
            while ((m & 0x400u) == 0u)
            {
                m <<= 1;
                --e;
            }
            bits = sign | (e << 23) | ((m & 0x3FFu) << 13);
        }
    }
    else if (e == 31u)
        bits = sign | 0x7F800000u | (m << 13);
    else
        bits = sign | ((e + 112u) << 23) | (m << 13);
#ifdef __OPENCL_VERSION__
    return as_float(bits);
#else
    float f;
    __builtin_memcpy(&f, &bits, 4);
    return f;
#endif
}

// floor(v) for v >= 0, clamped to 0..hi; NaN and negatives give 0.
GM_FUNC int SparseGrid_cellIndex(float v, int hi)
{
    if (!(v > 0.f)) return 0;
    if (v >= (float)hi) return hi;
    const int i = (int)v;
    return i < hi ? i : hi;
}

GM_FUNC float SparseGrid_lane(float4 v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

// The voxel value of the grid block at the grid-local point p: 1 with *out
// set, 0 where the grid stores nothing.
GM_FUNC int SparseGrid_sample(SG_GLOBAL const uint8_t* block, float4 p, float* out)
{
    SG_GLOBAL const float* f = (SG_GLOBAL const float*)block;
    SG_GLOBAL const int32_t* i32 = (SG_GLOBAL const int32_t*)block;
    SG_GLOBAL const uint32_t* u32 = (SG_GLOBAL const uint32_t*)block;
    const float4 boxMax = make_float4(f[0], f[1], f[2], 0.f);
    const float4 boxMin = make_float4(f[4], f[5], f[6], 0.f);
    // Voxels per axis at word 8, internal nodes per axis at word 16.
    if (u32[20] == 0u) return 0; // no top-level table
    float q[3], cell[3];
    int node[3];
    for (int a = 0; a < 3; ++a)
    {
        q[a] = SparseGrid_lane(p, a) - SparseGrid_lane(boxMin, a);
        cell[a] = (SparseGrid_lane(boxMax, a) - SparseGrid_lane(boxMin, a)) / (float)i32[8 + a];
        const float n = q[a] / (SG_NODE_EDGE * cell[a]);
        if (!(n >= 0.f && n < (float)i32[16 + a])) return 0;
        node[a] = SparseGrid_cellIndex(n, i32[16 + a] - 1);
    }
    SG_GLOBAL const uint32_t* top = (SG_GLOBAL const uint32_t*)(block + u32[24]);
    const uint32_t entry =
        top[(uint32_t)node[0] + (uint32_t)i32[16] * ((uint32_t)node[1] + (uint32_t)i32[17] * (uint32_t)node[2])];
    if (entry == SG_INVALID) return 0;
    int child[3], voxel[3];
    for (int a = 0; a < 3; ++a)
    {
        q[a] -= SG_NODE_EDGE * cell[a] * (float)node[a];
        child[a] = SparseGrid_cellIndex(q[a] / (SG_CELL * cell[a]), SG_CELL - 1);
        q[a] -= SG_CELL * cell[a] * (float)child[a];
        voxel[a] = SparseGrid_cellIndex(q[a] / cell[a], SG_CELL - 1);
    }
    SG_GLOBAL const uint32_t* nodes = (SG_GLOBAL const uint32_t*)(block + u32[25]);
    const uint32_t leaf =
        nodes[entry * (SG_CELL * SG_CELL * SG_CELL) + child[0] + SG_CELL * child[1] + SG_CELL * SG_CELL * child[2]];
    if (leaf == SG_INVALID) return 0;
    SG_GLOBAL const uint16_t* leaves = (SG_GLOBAL const uint16_t*)(block + u32[26]);
    *out = SparseGrid_halfToFloat(
        leaves[leaf * (SG_CELL * SG_CELL * SG_CELL) + voxel[0] + SG_CELL * voxel[1] + SG_CELL * SG_CELL * voxel[2]]);
    return 1;
}

// A remap curve at x: linear between its samples, the last sample flat; no
// curve or an empty one is the identity.
GM_FUNC float4 SparseGrid_remap(SG_GLOBAL const uint8_t* pool, uint32_t offset, float x)
{
    if (offset == SG_INVALID) return make_float4(x, x, x, x);
    SG_GLOBAL const uint32_t* header = (SG_GLOBAL const uint32_t*)(pool + offset);
    SG_GLOBAL const float* s = (SG_GLOBAL const float*)(pool + offset + 32);
    const uint32_t n = header[0];
    if (n == 0u) return make_float4(x, x, x, x);
    const uint32_t last = n - 1u;
    const float y = x * (float)last;
    uint32_t i = 0u;
    if (y >= (float)last)
        i = last;
    else if (y > 0.f)
        i = (uint32_t)y;
    if (i == last) return make_float4(s[4 * last], s[4 * last + 1], s[4 * last + 2], s[4 * last + 3]);
    const float t = y - (float)i;
    SG_GLOBAL const float* a = s + 4 * i;
    SG_GLOBAL const float* b = a + 4;
    return make_float4(t * b[0] + (1.f - t) * a[0], t * b[1] + (1.f - t) * a[1], t * b[2] + (1.f - t) * a[2],
                       t * b[3] + (1.f - t) * a[3]);
}

// The density bound of delta tracking: the x of the density curve's maximum,
// 1 for the identity.
GM_FUNC float SparseGrid_majorant(SG_GLOBAL const uint8_t* pool, const SparseGridVolume* v)
{
    const uint32_t offset = v->m_remapFuncs[SG_CHANNEL_DENSITY];
    if (offset == SG_INVALID) return 1.f;
    SG_GLOBAL const uint32_t* header = (SG_GLOBAL const uint32_t*)(pool + offset);
    if (header[0] == 0u) return 1.f;
    return ((SG_GLOBAL const float*)(pool + offset + 16))[0];
}

GM_FUNC float4 SparseGrid_qtMul(float4 a, float4 b)
{
    const float cx = a.y * b.z - a.z * b.y, cy = a.z * b.x - a.x * b.z, cz = a.x * b.y - a.y * b.x;
    return make_float4(cx + a.w * b.x + b.w * a.x, cy + a.w * b.y + b.w * a.y, cz + a.w * b.z + b.w * a.z,
                       a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z));
}

// World point into the volume's grid space: minus translation, turned by the
// inverse rotation, divided by the scale.
GM_FUNC float4 SparseGrid_invTransform(const SparseGridVolume* v, float4 p)
{
    const float4 d = make_float4(p.x - v->m_translation.x, p.y - v->m_translation.y, p.z - v->m_translation.z, 0.f);
    const float4 q = v->m_quat;
    const float4 qc = make_float4(-q.x, -q.y, -q.z, q.w);
    const float4 r = SparseGrid_qtMul(SparseGrid_qtMul(qc, d), q);
    return make_float4(r.x / v->m_scale.x, r.y / v->m_scale.y, r.z / v->m_scale.z, r.w / v->m_scale.w);
}

// remap(scaling x value) of channel c at the grid-local point q: 1 with *out
// set, 0 when the volume has no such grid or it holds nothing there.
GM_FUNC int SparseGrid_sampleChannel(SG_GLOBAL const uint8_t* pool, const SparseGridVolume* v, int c, float4 q,
                                     float4* out)
{
    const uint32_t offset = v->m_grids[c];
    float value = 0.f;
    if (offset == SG_INVALID || !SparseGrid_sample(pool + offset, q, &value)) return 0;
    *out = SparseGrid_remap(pool, v->m_remapFuncs[c], v->m_scaling[c] * value);
    return 1;
}

GM_FUNC float SparseGrid_density(SG_GLOBAL const uint8_t* pool, const SparseGridVolume* v, float4 worldPoint)
{
    float4 d = make_float4(0.f, 0.f, 0.f, 0.f);
    return SparseGrid_sampleChannel(pool, v, SG_CHANNEL_DENSITY, SparseGrid_invTransform(v, worldPoint), &d) ? d.x
                                                                                                          : 0.f;
}

// Delta tracking along origin + t direction over [0, tMax): the collision
// distance (-1 without one), with *weight the albedo there (w 1; 1 without a
// collision) and *emission the emission there (0 without one).
GM_FUNC float sparseGridScatter(SG_GLOBAL const uint8_t* pool, const SparseGridVolume* v, float4 origin,
                                float4 direction, float tMax, RandomState* rng, float4* weight, float4* emission)
{
    *weight = make_float4(1.f, 1.f, 1.f, 1.f);
    *emission = make_float4(0.f, 0.f, 0.f, 0.f);
    const float majorant = SparseGrid_majorant(pool, v);
    if (!(majorant > 0.f)) return -1.f;
    float t = 0.f;
    for (int step = 0; step < SG_MAX_STEPS; ++step)
    {
        t -= log(1.f - getRandom(rng)) / majorant;
        if (!(t < tMax)) return -1.f;
        const float4 p = make_float4(origin.x + direction.x * t, origin.y + direction.y * t,
                                     origin.z + direction.z * t, 0.f);
        const float4 q = SparseGrid_invTransform(v, p);
        float4 d = make_float4(0.f, 0.f, 0.f, 0.f);
        const float density = SparseGrid_sampleChannel(pool, v, SG_CHANNEL_DENSITY, q, &d) ? d.x : 0.f;
        if (density / majorant > getRandom(rng))
        {
            float4 a;
            // The albedo weights a collision where the density does not
            // extinguish everything.
            if (density != 0.f && SparseGrid_sampleChannel(pool, v, SG_CHANNEL_ALBEDO, q, &a))
            {
                const float T = exp(-t * density);
                const float keep = T != 0.f ? 1.f : 0.f;
                *weight = make_float4(a.x * keep, a.y * keep, a.z * keep, 1.f);
            }
            float4 e;
            if (SparseGrid_sampleChannel(pool, v, SG_CHANNEL_EMISSION, q, &e))
                *emission = make_float4(e.x, e.y, e.z, 0.f);
            return t;
        }
    }
    return -1.f;
}

// Ratio tracking over [0, tMax): the expected transmittance of the segment.
GM_FUNC float sparseGridTransmission(SG_GLOBAL const uint8_t* pool, const SparseGridVolume* v, float4 origin,
                                     float4 direction, float tMax, RandomState* rng)
{
    const float majorant = SparseGrid_majorant(pool, v);
    if (!(majorant > 0.f)) return 1.f;
    float t = 0.f, T = 1.f;
    for (int step = 0; step < SG_MAX_STEPS && T > 0.f; ++step)
    {
        t -= log(1.f - getRandom(rng)) / majorant;
        if (!(t < tMax)) break;
        const float4 p = make_float4(origin.x + direction.x * t, origin.y + direction.y * t,
                                     origin.z + direction.z * t, 0.f);
        T *= fmax(1.f - SparseGrid_density(pool, v, p) / majorant, 0.f);
    }
    return T;
}

GM_NS_END
TARNEL_NS_END

#endif
