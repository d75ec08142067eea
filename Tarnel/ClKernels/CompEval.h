#ifndef TARNEL_CLKERNELS_COMPEVAL_H
#define TARNEL_CLKERNELS_COMPEVAL_H

// The composite evaluator: runs a flattened composite program for one output
// pixel. The same text is compiled into the engine (namespace
// Tarnel::SharedImplementation) and into the compositor's device program.
//
// A program is a run of 128-bit words in post-order. The first word of a node
// holds its type in bits 0..15 of x (a constant's alpha as binary16 in bits
// 16..31) and its inputs 0..2 in y, z, w; arithmetic and linear tone-map nodes
// have a second word (x = 0xFFFFFFFF) with inputs 3..5. A child input holds
// NODE_NULL when it is empty; otherwise its value is on the stack, pushed by
// the child, which precedes its parent. Inputs are numbered 0..5 in that
// order ("fields" below).
//
// The builds differ only where they must: the host takes its tables as Lut
// objects, the device as a header array and a byte array; on the device
// OP_NORMALIZE3 gives w = 0 and powers of positive bases go through exp2 and
// log2 (compPow).
#ifndef __OPENCL_VERSION__
#include "Base/Array.h"
#include "ClKernels/ArithmeticOps.h"
#include "ClKernels/CompTypes.h"
#include "Lut/Lut.h"

#include <cstring>
#endif

#ifdef __OPENCL_VERSION__
#define COMP_NS_BEGIN
#define COMP_NS_END
#define COMP_GLOBAL __global
#define COMP_GM(name) name
// Tables on the device: int4 headers {byte offset, resolution, -, -} and the data.
#define COMP_LUT_PARAMS __global const int4 *lutHeaders, __global const char *lutData
#define COMP_LUT_ARGS lutHeaders, lutData
#else
#define COMP_NS_BEGIN                                                                                       \
    namespace Tarnel                                                                                        \
    {                                                                                                       \
    namespace SharedImplementation                                                                          \
    {
#define COMP_NS_END                                                                                         \
    }                                                                                                       \
    }
#define COMP_GLOBAL
#define COMP_GM(name) gm::name
#define COMP_LUT_PARAMS const Array<const Lut*>& luts
#define COMP_LUT_ARGS luts
#endif

// Entries of the value stack of one evaluation.
#define COMP_STACK_SIZE 32

COMP_NS_BEGIN

#ifndef __OPENCL_VERSION__
using std::exp2;
using std::fabs;
using std::floor;
using std::fmax;
using std::fmin;
using std::pow;
using std::sqrt;
using std::tan;

GM_FUNC float compAsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
#else
GM_FUNC float compAsFloat(uint32_t u) { return as_float(u); }
#endif

typedef struct
{
    int2 m_uv;  // pixel column and row
    int2 m_res; // output width and height
} CompInputs;

// A 3x3 matrix as three rows (w = 0).
typedef struct
{
    float4 m_row[3];
} CompMatrix3;

// ---- Program layout, shared with the program builder ------------------------------------

// The fields a node type pops from the stack (bit k: field k); the other
// fields hold values, table indices or nothing.
GM_FUNC uint32_t compChildFields(int type)
{
    switch (type)
    {
    case CNODE_ARITHMETIC: return 0xFu;
    case CNODE_LERP_VALUE: return 0x7u;
    case CNODE_INVERSE: return 0x1u;
    case CNODE_NORMALIZE: return 0x1u;
    case CNODE_GAMMA_CORRECTION: return 0x3u;
    case CNODE_SIDE_BY_SIDE: return 0x3u;
    case CNODE_COLOR_SPACE: return 0x7u;
    case CNODE_VIGNETTE: return 0x7u;
    case CNODE_TONEMAP_ACES: return 0x1u;
    case CNODE_TONEMAP_REINHARD: return 0x3u;
    case CNODE_TONEMAP_LINEAR: return 0x1Fu;
    case CNODE_LUT: return 0x2u;
    case CNODE_FRAMEBUFFER: return 0x2u;
    default: return 0u;
    }
}

// Nodes of these types take a second word.
GM_FUNC bool compIsTwoWord(int type) { return type == CNODE_ARITHMETIC || type == CNODE_TONEMAP_LINEAR; }

// Every type pushes one value but exposure, contrast and unknown types.
GM_FUNC bool compPushes(int type)
{
    return type >= 0 && type <= CNODE_CONSTANT && type != CNODE_EXPOSURE && type != CNODE_CONTRAST;
}

// x^y. The device's pow is many times slower than exp2 and log2, so a finite
// positive base, the case of every image, goes through those (within a few
// ulp of pow); zero and the other special bases keep pow's rules.
#ifdef __OPENCL_VERSION__
GM_FUNC float compPow(float x, float y)
{
    if (x > 0.f && x < INFINITY) return exp2(y * log2(x));
    if (x == 0.f && y > 0.f) return 0.f;
    return pow(x, y);
}
#else
GM_FUNC float compPow(float x, float y) { return pow(x, y); }
#endif

// ---- Small vector helpers (the host float4 has no operators) ----------------------------

GM_FUNC float4 compSplat(float v) { return make_float4(v, v, v, v); }
GM_FUNC float4 compScale(float4 a, float s) { return make_float4(a.x * s, a.y * s, a.z * s, a.w * s); }
GM_FUNC float4 compMix(float4 a, float4 b, float t)
{
    return make_float4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}
GM_FUNC float compClamp01(float v) { return fmin(fmax(v, 0.f), 1.f); }
GM_FUNC float compDot3(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
GM_FUNC float4 compTransform(CompMatrix3 m, float4 v)
{
    return make_float4(compDot3(m.m_row[0], v), compDot3(m.m_row[1], v), compDot3(m.m_row[2], v), 0.f);
}

// IEEE 754 binary16 bits to float, exact.
GM_FUNC float compHalfToFloat(uint32_t h)
{
    const uint32_t sign = (h & 0x8000u) << 16;
    const uint32_t e = (h >> 10) & 0x1Fu;
    const uint32_t m = h & 0x3FFu;
    if (e == 0u)
    {
        const float v = (float)m * 5.9604644775390625e-8f; // m * 2^-24
        return sign ? -v : v;
    }
    if (e == 31u) return compAsFloat(sign | 0x7F800000u | (m << 13));
    return compAsFloat(sign | ((e + 112u) << 23) | (m << 13));
}

// Four consecutive binary16 values as a float4.
GM_FUNC float4 makeFloat4From4Halfs_g(COMP_GLOBAL const uint16_t* p)
{
    return make_float4(compHalfToFloat(p[0]), compHalfToFloat(p[1]), compHalfToFloat(p[2]), compHalfToFloat(p[3]));
}

// ---- Look-up table ----------------------------------------------------------------------

// Lower lattice index of a scaled coordinate, kept within [-1, res] before
// the integer conversion so that no input (NaN included) leaves that range.
GM_FUNC int compLatticeFloor(float s, int res) { return (int)fmin(fmax(floor(s), -1.f), (float)res); }
GM_FUNC int compLatticeClamp(int a, int res) { return a < 0 ? 0 : (a > res - 1 ? res - 1 : a); }

GM_FUNC float4 compLutEntry(COMP_GLOBAL const uint16_t* data, int res, int a, int b, int c)
{
    const long idx = (long)compLatticeClamp(a, res) + (long)compLatticeClamp(b, res) * res +
                     (long)compLatticeClamp(c, res) * res * res;
    return makeFloat4From4Halfs_g(data + 4 * idx);
}

// Trilinear look-up of x.xyz in a res^3 table of half4 entries (red index
// fastest); lattice entry n stands for n / res. x.w is passed through.
GM_FUNC float4 Lut_lookup(COMP_GLOBAL const uint16_t* data, int res, float4 x)
{
    if (res <= 0) return x;
    // Lattice entry n stands for n / (res - 1): 0 and 1 are the table's ends.
    const float scale = (float)(res - 1);
    const float s = x.x * scale, t = x.y * scale, u = x.z * scale;
    const int i = compLatticeFloor(s, res), j = compLatticeFloor(t, res), k = compLatticeFloor(u, res);
    const float di = s - floor(s), dj = t - floor(t), dk = u - floor(u);
    const float4 z0 = compMix(compMix(compLutEntry(data, res, i, j, k), compLutEntry(data, res, i + 1, j, k), di),
                              compMix(compLutEntry(data, res, i, j + 1, k), compLutEntry(data, res, i + 1, j + 1, k), di),
                              dj);
    const float4 z1 =
        compMix(compMix(compLutEntry(data, res, i, j, k + 1), compLutEntry(data, res, i + 1, j, k + 1), di),
                compMix(compLutEntry(data, res, i, j + 1, k + 1), compLutEntry(data, res, i + 1, j + 1, k + 1), di),
                dj);
    const float4 z = compMix(z0, z1, dk);
    return make_float4(z.x, z.y, z.z, x.w);
}

// Table `index` of the list applied to src; src when there is no such table.
GM_FUNC float4 compApplyLut(int index, float4 src, COMP_LUT_PARAMS)
{
    if (index < 0) return src;
#ifdef __OPENCL_VERSION__
    const int4 header = lutHeaders[index];
    return Lut_lookup((__global const ushort*)(lutData + header.x), header.y, src);
#else
    if ((uint64_t)index >= luts.getSize() || !luts[(uint64_t)index]) return src;
    return luts[(uint64_t)index]->lookup(src);
#endif
}

// ---- Colour matrices --------------------------------------------------------------------

GM_FUNC CompMatrix3 compIdentity3()
{
    CompMatrix3 m;
    m.m_row[0] = make_float4(1.f, 0.f, 0.f, 0.f);
    m.m_row[1] = make_float4(0.f, 1.f, 0.f, 0.f);
    m.m_row[2] = make_float4(0.f, 0.f, 1.f, 0.f);
    return m;
}

// The inverse by the adjugate; the identity when the determinant is 0.
GM_FUNC CompMatrix3 compInvert3(CompMatrix3 m)
{
    const float4 a = m.m_row[0], b = m.m_row[1], c = m.m_row[2];
    const float c00 = b.y * c.z - b.z * c.y, c01 = b.z * c.x - b.x * c.z, c02 = b.x * c.y - b.y * c.x;
    const float det = a.x * c00 + a.y * c01 + a.z * c02;
    if (det == 0.f) return compIdentity3();
    const float s = 1.f / det;
    CompMatrix3 r;
    r.m_row[0] = make_float4(c00 * s, (a.z * c.y - a.y * c.z) * s, (a.y * b.z - a.z * b.y) * s, 0.f);
    r.m_row[1] = make_float4(c01 * s, (a.x * c.z - a.z * c.x) * s, (a.z * b.x - a.x * b.z) * s, 0.f);
    r.m_row[2] = make_float4(c02 * s, (a.y * c.x - a.x * c.y) * s, (a.x * b.y - a.y * b.x) * s, 0.f);
    return r;
}

GM_FUNC float4 compChromaticity(float2 c) { return make_float4(c.x, c.y, 1.f - c.x - c.y, 0.f); }

// The RGB -> XYZ matrix of the primaries, scaled so that white has Y = 1.
GM_FUNC CompMatrix3 ColorUtils_calcMatrixRgb2Xyz(float2 red, float2 green, float2 blue, float2 white)
{
    const float4 r = compChromaticity(red), g = compChromaticity(green), b = compChromaticity(blue);
    const float4 w = compScale(compChromaticity(white), 1.f / white.y);
    CompMatrix3 n;
    n.m_row[0] = make_float4(r.x, g.x, b.x, 0.f);
    n.m_row[1] = make_float4(r.y, g.y, b.y, 0.f);
    n.m_row[2] = make_float4(r.z, g.z, b.z, 0.f);
    const float4 s = compTransform(compInvert3(n), w);
    for (int i = 0; i < 3; ++i) n.m_row[i] = make_float4(n.m_row[i].x * s.x, n.m_row[i].y * s.y, n.m_row[i].z * s.z, 0.f);
    return n;
}

GM_FUNC float compArea2(float2 a, float2 b, float2 c)
{
    return fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// The XYZ -> RGB matrix, with the white point first moved strictly inside
// the triangle of the primaries.
GM_FUNC CompMatrix3 ColorUtils_calcMatrixXyz2Rgb(float2 red, float2 green, float2 blue, float2 white)
{
    const float ar = compArea2(white, green, blue), ag = compArea2(red, white, blue), ab = compArea2(red, green, white);
    const float sum = ar + ag + ab;
    float bx = 1.f, by = 0.f;
    if (sum >= 1.1920929e-7f)
    {
        bx = ar / sum;
        by = ag / sum;
    }
    bx = fmin(fmax(bx, 0.001f), 0.999f);
    by = fmin(fmax(by, 0.001f), 0.999f);
    if (1.f - bx - by < 0.001f)
    {
        bx -= 0.0005f;
        by -= 0.0005f;
    }
    const float bz = 1.f - bx - by;
    float2 moved;
    moved.x = red.x * bx + green.x * by + blue.x * bz;
    moved.y = red.y * bx + green.y * by + blue.y * bz;
    return compInvert3(ColorUtils_calcMatrixRgb2Xyz(red, green, blue, moved));
}

GM_FUNC float2 compXy(float x, float y)
{
    float2 r;
    r.x = x;
    r.y = y;
    return r;
}

// Colour-space conversion of c into the primaries of `space` (0 sRGB/BT.709,
// 1 Adobe RGB, 2 BT.2020, 3 DCI-P3) under the given white.
GM_FUNC float4 compColorSpace(float4 c, int space, float4 white)
{
    CompMatrix3 rgb2xyz;
    rgb2xyz.m_row[0] = make_float4(0.412391f, 0.357584f, 0.180481f, 0.f);
    rgb2xyz.m_row[1] = make_float4(0.212639f, 0.715169f, 0.072192f, 0.f);
    rgb2xyz.m_row[2] = make_float4(0.019331f, 0.119195f, 0.950532f, 0.f);
    float4 w = compTransform(rgb2xyz, white);
    w = compScale(w, 1.f / (w.x + w.y + w.z));
    float2 r = compXy(0.64f, 0.33f), g = compXy(0.30f, 0.60f), b = compXy(0.15f, 0.06f);
    if (space == 1)
        g = compXy(0.21f, 0.71f);
    else if (space == 2)
    {
        r = compXy(0.708f, 0.292f);
        g = compXy(0.170f, 0.797f);
        b = compXy(0.131f, 0.046f);
    }
    else if (space == 3)
    {
        r = compXy(0.68f, 0.32f);
        g = compXy(0.265f, 0.69f);
    }
    const CompMatrix3 m = ColorUtils_calcMatrixXyz2Rgb(r, g, b, compXy(w.x, w.y));
    const float4 v = compTransform(m, compTransform(rgb2xyz, c));
    return make_float4(v.x, v.y, v.z, c.w);
}

// ---- Node steps -------------------------------------------------------------------------

// The value of an empty input.
GM_FUNC float4 compDefault(int type, int field, CompInputs in)
{
    if (type == CNODE_LERP_VALUE && field == 0) return compSplat(0.5f);
    if (type == CNODE_GAMMA_CORRECTION && field == 1) return make_float4(2.2f, 1.f, 1.f, 1.f);
    if (type == CNODE_COLOR_SPACE && field == 1) return compSplat(0.f);
    if (type == CNODE_COLOR_SPACE && field == 2) return make_float4(0.589964f, 0.556346f, 0.585168f, 1.f);
    if (type == CNODE_VIGNETTE && field == 1) return compSplat(0.45f * 3.14159265358979f);
    if (type == CNODE_VIGNETTE && field == 2) return compSplat(4.f);
    if (type == CNODE_TONEMAP_LINEAR && field == 4) return compSplat(2.2f);
    if (type == CNODE_LUT && field == 1) return compSplat(0.f);
    if (type == CNODE_FRAMEBUFFER && field == 1) return make_float4((float)in.m_uv.x, (float)in.m_uv.y, 0.f, 0.f);
    return compSplat(1.f);
}

GM_FUNC float4 compArithmetic(uint32_t op, float4 c0, float4 c1, float4 c2, float4 c3)
{
    if (op >= OP_LOG) return compSplat(0.f);
#ifdef __OPENCL_VERSION__
    if (op == OP_NORMALIZE3)
    {
        const float l = sqrt(compDot3(c0, c0));
        const float s = l != 0.f ? 1.f / l : 1.f;
        return make_float4(c0.x * s, c0.y * s, c0.z * s, 0.f);
    }
#endif
    return COMP_GM(evalArithmetic)(op, c0, c1, c2, c3);
}

GM_FUNC float4 compNormalize(float4 c, uint32_t aov)
{
    if (aov == 11u || aov == 1u)
    {
        if (c.w != 0.f && c.z != 0.f)
        {
            const float b = c.y != 0.f ? c.y : 1.f;
            const float v = compClamp01(1.f - c.x / b) * c.z / c.w;
            c = make_float4(v, v, v, 1.f);
        }
    }
    else if (c.w != 0.f)
    {
        c = compScale(c, 1.f / c.w);
        c.w = 1.f;
    }
    if (aov == 7u)
    {
        c.x = exp2(c.x);
        c.y = c.x;
        c.z = c.x;
    }
    return c;
}

GM_FUNC float compAces(float x) { return x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f); }

// Pixel (column, row) of an input frame buffer, addressed with the output's
// width; (0, 0, 0, 0) for a missing frame buffer or a pixel outside the output.
GM_FUNC float4 compFetch(COMP_GLOBAL const float4* const* fbs, int nFbs, int index, float4 uv, CompInputs in)
{
    if (index < 0 || index >= nFbs) return compSplat(0.f);
    if (!(uv.x > -1.f && uv.x < (float)in.m_res.x && uv.y > -1.f && uv.y < (float)in.m_res.y)) return compSplat(0.f);
    const long column = (long)(int)uv.x, row = (long)(int)uv.y;
    return fbs[index][column + row * in.m_res.x];
}

// One node: its fields f[0..5] and popped inputs v[0..5] give its value.
GM_FUNC float4 compStep(int type, uint32_t cw, const uint32_t* f, const float4* v, CompInputs in,
                        COMP_GLOBAL const float4* const* fbs, int nFbs, COMP_LUT_PARAMS)
{
    switch (type)
    {
    case CNODE_ARITHMETIC: return compArithmetic(f[4], v[0], v[1], v[2], v[3]);
    case CNODE_LERP_VALUE:
    {
        const float w = compClamp01(v[0].x);
        return make_float4(v[1].x * (1.f - w) + v[2].x * w, v[1].y * (1.f - w) + v[2].y * w,
                           v[1].z * (1.f - w) + v[2].z * w, v[1].w * (1.f - w) + v[2].w * w);
    }
    case CNODE_INVERSE:
        return make_float4(compClamp01(1.f - v[0].x), compClamp01(1.f - v[0].y), compClamp01(1.f - v[0].z),
                           compClamp01(1.f - v[0].w));
    case CNODE_NORMALIZE: return compNormalize(v[0], f[1]);
    case CNODE_GAMMA_CORRECTION:
    {
        const float g = 1.f / v[1].x;
        return make_float4(compPow(v[0].x, g), compPow(v[0].y, g), compPow(v[0].z, g), compPow(v[0].w, g));
    }
    case CNODE_SIDE_BY_SIDE: return in.m_uv.x < in.m_res.x / 2 ? v[0] : v[1];
    case CNODE_COLOR_SPACE:
    {
        // Types outside 0..3 (NaN included) are clamped into that range.
        const float t = v[1].x >= 0.f ? fmin(v[1].x, 3.f) : 0.f;
        return compColorSpace(v[0], (int)t, v[2]);
    }
    case CNODE_VIGNETTE:
    {
        const float a = ((float)in.m_res.y * 0.5f) / tan(v[1].x);
        const float dx = (float)in.m_uv.x - (float)in.m_res.x * 0.5f, dy = (float)in.m_uv.y - (float)in.m_res.y * 0.5f;
        const float b = sqrt(dx * dx + dy * dy);
        return compScale(v[0], compPow(a / sqrt(a * a + b * b), v[2].x));
    }
    case CNODE_TONEMAP_ACES:
        return make_float4(compClamp01(compAces(fmax(v[0].x, 0.f))), compClamp01(compAces(fmax(v[0].y, 0.f))),
                           compClamp01(compAces(fmax(v[0].z, 0.f))), 0.f);
    case CNODE_TONEMAP_REINHARD:
    {
        const float burn = v[1].x;
        const float l = 0.212671f * v[0].x + 0.715160f * v[0].y + 0.072169f * v[0].z;
        const float k = burn + (1.f - burn) / (l + 1.f);
        return compScale(v[0], k);
    }
    case CNODE_TONEMAP_LINEAR:
    {
        const float fstop = v[3].x;
        const float scale = 0.65f * v[1].x * v[2].x / (fstop * fstop) * 10.f / compPow(118.f / 255.f, v[4].x);
        return compScale(v[0], scale);
    }
    case CNODE_LUT: return compApplyLut((int)f[0], v[1], COMP_LUT_ARGS);
    case CNODE_FRAMEBUFFER: return compFetch(fbs, nFbs, (int)f[0], v[1], in);
    case CNODE_CONSTANT: return make_float4(compAsFloat(f[0]), compAsFloat(f[1]), compAsFloat(f[2]), compHalfToFloat(cw));
    default: return compSplat(0.f);
    }
}

// The colour of one pixel: runs program words 0 .. rootIdx (and the root's
// second word) and returns the bottom of the stack. The stack never over- or
// underflows: a value that does not fit is dropped and a pop from an empty
// stack reads the input's default; the program builder refuses programs that
// would need either.
GM_FUNC float4 compEval(uint32_t rootIdx, CompInputs in, COMP_GLOBAL const uint4* program,
                        COMP_GLOBAL const float4* const* fbs, int nFbs, COMP_LUT_PARAMS)
{
    float4 stack[COMP_STACK_SIZE];
    int sp = 0;
    for (uint32_t i = 0; i <= rootIdx; ++i)
    {
        const uint4 a = program[i];
        const int type = (int)(a.x & 0xFFFFu);
        uint32_t f[6] = {a.y, a.z, a.w, NODE_NULL, NODE_NULL, NODE_NULL};
        if (compIsTwoWord(type))
        {
            const uint4 b = program[++i];
            f[3] = b.y;
            f[4] = b.z;
            f[5] = b.w;
        }
        const uint32_t children = compChildFields(type);
        float4 v[6];
#ifdef __OPENCL_VERSION__
#pragma unroll
#endif
        for (int k = 5; k >= 0; --k)
        {
            if (!(children & (1u << k)))
            {
                v[k] = compSplat(0.f);
                continue;
            }
            v[k] = (f[k] != NODE_NULL && sp > 0) ? stack[--sp] : compDefault(type, k, in);
        }
        if (!compPushes(type)) continue;
        const float4 r = compStep(type, a.x >> 16, f, v, in, fbs, nFbs, COMP_LUT_ARGS);
        if (sp < COMP_STACK_SIZE) stack[sp++] = r;
    }
    return sp > 0 ? stack[0] : compSplat(0.f);
}

COMP_NS_END

#endif
