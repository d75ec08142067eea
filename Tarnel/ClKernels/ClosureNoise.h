#ifndef TARNEL_CLOSURE_NOISE_H
#define TARNEL_CLOSURE_NOISE_H

// Gradient noise in one, two and three dimensions over fixed lattice tables,
// the hash of a 2D point to [0, 1) and the Voronoi cell pattern of the
// procedural texture nodes. The lattice repeats every 256 units per axis.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClosureCommon.h"
#endif

#define NOISE_P_MASK 255
#define NOISE_G_MASK 15

// UV scales the closure interpreter applies before a procedural pattern.
#define PROC_UV_SCALE_NOISE 5.0f
#define PROC_UV_SCALE_CHECK 8.0f
#define PROC_UV_SCALE_DOT 1.0f

// The reference permutation of 0..255.
#define NOISE_PERMUTATION \
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, \
    140, 36, 103, 30, 69, 142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148, \
    247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, \
    57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, \
    74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, \
    60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, \
    65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, \
    200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64, \
    52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, \
    207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, \
    119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, \
    129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, \
    218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241, \
    81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, \
    184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, \
    222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180

// The permutation twice in a row, so that an index up to 511 needs no wrap.
CLOSURE_TABLE int P[512] = {NOISE_PERMUTATION, NOISE_PERMUTATION};

// Gradients; rows 12-15 repeat four edge directions.
CLOSURE_TABLE float4 G[16] = {
    CLOSURE_F4(1.f, 1.f, 0.f, 0.f),
    CLOSURE_F4(-1.f, 1.f, 0.f, 0.f),
    CLOSURE_F4(1.f, -1.f, 0.f, 0.f),
    CLOSURE_F4(-1.f, -1.f, 0.f, 0.f),
    CLOSURE_F4(1.f, 0.f, 1.f, 0.f),
    CLOSURE_F4(-1.f, 0.f, 1.f, 0.f),
    CLOSURE_F4(1.f, 0.f, -1.f, 0.f),
    CLOSURE_F4(-1.f, 0.f, -1.f, 0.f),
    CLOSURE_F4(0.f, 1.f, 1.f, 0.f),
    CLOSURE_F4(0.f, -1.f, 1.f, 0.f),
    CLOSURE_F4(0.f, 1.f, -1.f, 0.f),
    CLOSURE_F4(0.f, -1.f, -1.f, 0.f),
    CLOSURE_F4(1.f, 1.f, 0.f, 0.f),
    CLOSURE_F4(-1.f, 1.f, 0.f, 0.f),
    CLOSURE_F4(0.f, -1.f, 1.f, 0.f),
    CLOSURE_F4(0.f, -1.f, -1.f, 0.f),
};

CLOSURE_FUNC float noiseSmooth(float t) { return t * t * t * (t * (t * 6.f - 15.f) + 10.f); }

CLOSURE_FUNC float noiseLerp(float a, float b, float t) { return a + (b - a) * t; }

CLOSURE_FUNC float noiseCorner1(int h, float v) { return v * G[h & NOISE_G_MASK].x; }

CLOSURE_FUNC float noiseCorner2(int h, float vx, float vy)
{
    float4 g = G[h & NOISE_G_MASK];
    return vx * g.x + vy * g.y;
}

// Every gradient carries 1 in its fourth component, so the fourth lane of the
// offset shifts each corner value.
CLOSURE_FUNC float noiseCorner3(int h, float vx, float vy, float vz, float vw)
{
    float4 g = G[h & NOISE_G_MASK];
    return vx * g.x + vy * g.y + vz * g.z + vw;
}

// The one-dimensional noise before its 1/0.7 scale.
CLOSURE_FUNC float sgnoise1dUnscaled(float p)
{
    float pf = floor(p);
    int i = (int)pf & NOISE_P_MASK;
    float f = p - pf;
    float l = noiseCorner1(P[i], f);
    float r = noiseCorner1(P[i + 1], f - 1.f);
    return noiseLerp(l, r, noiseSmooth(f));
}

CLOSURE_FUNC float sgnoise1d(float p) { return sgnoise1dUnscaled(p) * (1.f / 0.7f); }

CLOSURE_FUNC float sgnoise2d(float2 p)
{
    float pfx = floor(p.x), pfy = floor(p.y);
    int ix = (int)pfx & NOISE_P_MASK, iy = (int)pfy & NOISE_P_MASK;
    float fx = p.x - pfx, fy = p.y - pfy;
    float v00 = noiseCorner2(P[ix + P[iy]], fx, fy);
    float v10 = noiseCorner2(P[ix + 1 + P[iy]], fx - 1.f, fy);
    float v01 = noiseCorner2(P[ix + P[iy + 1]], fx, fy - 1.f);
    float v11 = noiseCorner2(P[ix + 1 + P[iy + 1]], fx - 1.f, fy - 1.f);
    float sx = noiseSmooth(fx);
    float a = noiseLerp(v00, v10, sx);
    float b = noiseLerp(v01, v11, sx);
    return noiseLerp(a, b, noiseSmooth(fy));
}

CLOSURE_FUNC float sgnoise3d(float4 p)
{
    float pfx = floor(p.x), pfy = floor(p.y), pfz = floor(p.z);
    int ix = (int)pfx & NOISE_P_MASK, iy = (int)pfy & NOISE_P_MASK, iz = (int)pfz & NOISE_P_MASK;
    float fx = p.x - pfx, fy = p.y - pfy, fz = p.z - pfz, w = p.w;
    float c000 = noiseCorner3(P[ix + P[iy + P[iz]]], fx, fy, fz, w);
    float c100 = noiseCorner3(P[ix + 1 + P[iy + P[iz]]], fx - 1.f, fy, fz, w);
    float c010 = noiseCorner3(P[ix + P[iy + 1 + P[iz]]], fx, fy - 1.f, fz, w);
    float c110 = noiseCorner3(P[ix + 1 + P[iy + 1 + P[iz]]], fx - 1.f, fy - 1.f, fz, w);
    float c001 = noiseCorner3(P[ix + P[iy + P[iz + 1]]], fx, fy, fz - 1.f, w);
    float c101 = noiseCorner3(P[ix + 1 + P[iy + P[iz + 1]]], fx - 1.f, fy, fz - 1.f, w);
    float c011 = noiseCorner3(P[ix + P[iy + 1 + P[iz + 1]]], fx, fy - 1.f, fz - 1.f, w);
    float c111 = noiseCorner3(P[ix + 1 + P[iy + 1 + P[iz + 1]]], fx - 1.f, fy - 1.f, fz - 1.f, w);
    float sx = noiseSmooth(fx), sy = noiseSmooth(fy), sz = noiseSmooth(fz);
    float y0 = noiseLerp(noiseLerp(c000, c100, sx), noiseLerp(c010, c110, sx), sy);
    float y1 = noiseLerp(noiseLerp(c001, c101, sx), noiseLerp(c011, c111, sx), sy);
    return noiseLerp(y0, y1, sz);
}

CLOSURE_FUNC float noiseUnsigned(float n) { return fmin(fmax(0.5f - 0.5f * n, 0.f), 1.f); }
CLOSURE_FUNC float ugnoise1d(float p) { return noiseUnsigned(sgnoise1d(p)); }
CLOSURE_FUNC float ugnoise2d(float2 p) { return noiseUnsigned(sgnoise2d(p)); }
CLOSURE_FUNC float ugnoise3d(float4 p) { return noiseUnsigned(sgnoise3d(p)); }

#ifdef __OPENCL_VERSION__
// The noise under shading-language names for user texture code.
CLOSURE_FUNC float sl_noise1d(float a) { return ugnoise1d(a); }
CLOSURE_FUNC float sl_noise2d(float a, float b) { return ugnoise2d(make_float2(a, b)); }
CLOSURE_FUNC float sl_noise3d(float a, float b, float c) { return ugnoise3d(make_float4(a, b, c, 0.f)); }
CLOSURE_FUNC float sl_snoise1d(float a) { return sgnoise1d(a); }
CLOSURE_FUNC float sl_snoise2d(float a, float b) { return sgnoise2d(make_float2(a, b)); }
CLOSURE_FUNC float sl_snoise3d(float a, float b, float c) { return sgnoise3d(make_float4(a, b, c, 0.f)); }
#endif

// a / |a|, without a guard for the zero vector.
CLOSURE_FUNC float2 normalize2(float2 a)
{
    float l = sqrt(a.x * a.x + a.y * a.y);
    return make_float2(a.x / l, a.y / l);
}

// A pseudo-random number in [0, 1) from a 2D point. The hash magnifies the
// rounding of its sine argument 43758 times, so the device keeps the two
// products and the sum apart, as the CPU build does, instead of fusing them.
#ifdef __OPENCL_VERSION__
#pragma OPENCL FP_CONTRACT OFF
#endif
CLOSURE_FUNC float draw(float2 seed)
{
    // cos(1.23) and sin(1.23) in single precision.
    float sx = seed.x * 0.3342377f;
    float sy = seed.y * 0.9424888f;
#ifdef __OPENCL_VERSION__
    float a = sin(sx * 12.9898f + sy * 78.233f) * 43758.5453f;
#else
    float a = (float)((double)sinf(sx * 12.9898f + sy * 78.233f) * 43758.5453);
#endif
    return a - floor(a);
}

// The jittered feature point of the cell centred on (cx, cy).
CLOSURE_FUNC float2 voronoiFeature(float cx, float cy, float s)
{
    return make_float2(cx + (draw(make_float2(cx, cy)) - 0.5f) * s, cy + (draw(make_float2(cx + 0.5f, cy)) - 0.5f) * s);
}

// Distance to the border of the nearest feature point's cell, then three
// random values constant over that cell.
CLOSURE_FUNC float4 voronoi(float2 uv, float s, float cellCount)
{
    float2 x = make_float2(uv.x * cellCount, uv.y * cellCount);
    float fx = floor(x.x), fy = floor(x.y);
    float2 c = x;
    float best = cellCount;
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
        {
            float2 y = voronoiFeature(fx + (float)i + 0.5f, fy + (float)j + 0.5f, s);
            float dx = y.x - x.x, dy = y.y - x.y;
            float d = sqrt(dx * dx + dy * dy);
            if (d < best)
            {
                best = d;
                c = y;
            }
        }
    float gx = floor(c.x), gy = floor(c.y);
    float md = cellCount;
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
        {
            if (i == 0 && j == 0) continue;
            float2 y = voronoiFeature(gx + (float)i + 0.5f, gy + (float)j + 0.5f, s);
            float2 dir = make_float2(c.x - y.x, c.y - y.y);
            // Coincident feature points have no bisector between them.
            if (dir.x == 0.f && dir.y == 0.f) continue;
            float2 nd = normalize2(dir);
            float d = nd.x * (x.x - 0.5f * (c.x + y.x)) + nd.y * (x.y - 0.5f * (c.y + y.y));
            md = fmin(md, d);
        }
    float cx = gx + 0.5f, cy = gy + 0.5f;
    return make_float4(md, draw(make_float2(cx, cy)), draw(make_float2(cx + 0.5f, cy)), draw(make_float2(cx + 1.f, cy)));
}

#endif // TARNEL_CLOSURE_NOISE_H
