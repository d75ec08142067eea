#ifndef TARNEL_CLKERNELS_ARITHMETICOPS_H
#define TARNEL_CLKERNELS_ARITHMETICOPS_H

// The operations of an arithmetic node. Every evaluator of these nodes (the
// closure program interpreter on the host and on the device, constant
// folding, graph evaluation) calls evalArithmetic, so that all of them give
// the same lanes. Operands of an empty input are (1, 1, 1, 1); lanes an
// operation does not name are 0; a code of OP_COUNT or more gives zero.
#ifndef __OPENCL_VERSION__
#include "ClKernels/MaterialTypes.h"
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

GM_FUNC float4 gmSplat(float v) { return make_float4(v, v, v, v); }

GM_FUNC float gmDot3(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// x / y, and 0 where y is 0.
GM_FUNC float gmSafeDiv(float x, float y) { return y != 0.f ? x / y : 0.f; }

// (a, a, a, 1) for a comparison or logical result.
GM_FUNC float4 gmTruth(bool a)
{
    const float v = a ? 1.f : 0.f;
    return make_float4(v, v, v, 1.f);
}

// c scaled by 1/|c.xyz| in all four lanes, unchanged when that length is 0.
GM_FUNC float4 gmNormalize3(float4 c)
{
    const float l = sqrt(gmDot3(c, c));
    if (l == 0.f) return c;
    const float s = 1.f / l;
    return make_float4(c.x * s, c.y * s, c.z * s, c.w * s);
}

GM_FUNC float4 evalArithmetic(uint32_t op, float4 c0, float4 c1, float4 c2, float4 c3)
{
    switch (op)
    {
    case OP_ADD: return make_float4(c0.x + c1.x, c0.y + c1.y, c0.z + c1.z, c0.w + c1.w);
    case OP_SUB: return make_float4(c0.x - c1.x, c0.y - c1.y, c0.z - c1.z, c0.w - c1.w);
    case OP_MUL: return make_float4(c0.x * c1.x, c0.y * c1.y, c0.z * c1.z, c0.w * c1.w);
    case OP_DIV:
        return make_float4(gmSafeDiv(c0.x, c1.x), gmSafeDiv(c0.y, c1.y), gmSafeDiv(c0.z, c1.z), gmSafeDiv(c0.w, c1.w));
    case OP_SIN: return make_float4(sin(c0.x), sin(c0.y), sin(c0.z), 0.f);
    case OP_COS: return make_float4(cos(c0.x), cos(c0.y), cos(c0.z), 0.f);
    case OP_TAN: return make_float4(tan(c0.x), tan(c0.y), tan(c0.z), 0.f);
    case OP_BC_X: return gmSplat(c0.x);
    case OP_BC_Y: return gmSplat(c0.y);
    case OP_BC_Z: return gmSplat(c0.z);
    case OP_BC_W: return gmSplat(c0.w);
    case OP_COMBINE: return make_float4(c0.x, c1.x, c0.y, c1.y);
    case OP_DOT3: return gmSplat(gmDot3(c0, c1));
    case OP_DOT4: return gmSplat(gmDot3(c0, c1) + c0.w * c1.w);
    case OP_CROSS3:
        return make_float4(c0.y * c1.z - c0.z * c1.y, c0.z * c1.x - c0.x * c1.z, c0.x * c1.y - c0.y * c1.x, 0.f);
    case OP_LENGTH3: return gmSplat(sqrt(gmDot3(c0, c0)));
    case OP_NORMALIZE3: return gmNormalize3(c0);
    case OP_POW: return make_float4(pow(c0.x, c1.x), pow(c0.y, c1.y), pow(c0.z, c1.z), 0.f);
    case OP_ACOS: return make_float4(acos(c0.x), acos(c0.y), acos(c0.z), 0.f);
    case OP_ASIN: return make_float4(asin(c0.x), asin(c0.y), asin(c0.z), 0.f);
    case OP_ATAN: return make_float4(atan2(c0.x, c1.x), atan2(c0.y, c1.y), atan2(c0.z, c1.z), 0.f);
    case OP_AVERAGE_XYZ: return gmSplat((c0.x + c0.y + c0.z) / 3.f);
    case OP_AVERAGE:
        return make_float4((c0.x + c1.x) * 0.5f, (c0.y + c1.y) * 0.5f, (c0.z + c1.z) * 0.5f, (c0.w + c1.w) * 0.5f);
    case OP_MIN: return make_float4(fmin(c0.x, c1.x), fmin(c0.y, c1.y), fmin(c0.z, c1.z), fmin(c0.w, c1.w));
    case OP_MAX: return make_float4(fmax(c0.x, c1.x), fmax(c0.y, c1.y), fmax(c0.z, c1.z), fmax(c0.w, c1.w));
    case OP_FLOOR: return make_float4(floor(c0.x), floor(c0.y), floor(c0.z), floor(c0.w));
    case OP_MOD: return make_float4(fmod(c0.x, c1.x), fmod(c0.y, c1.y), fmod(c0.z, c1.z), fmod(c0.w, c1.w));
    case OP_ABS: return make_float4(fabs(c0.x), fabs(c0.y), fabs(c0.z), fabs(c0.w));
    case OP_SHUFFLE_YZWX: return make_float4(c0.y, c0.z, c0.w, c0.x);
    case OP_SHUFFLE_ZWXY: return make_float4(c0.z, c0.w, c0.x, c0.y);
    case OP_SHUFFLE_WXYZ: return make_float4(c0.w, c0.x, c0.y, c0.z);
    case OP_MAT_MUL: return make_float4(gmDot3(c0, c3), gmDot3(c1, c3), gmDot3(c2, c3), 0.f);
    case OP_LOG:
        return make_float4(log(fmax(FLT_EPSILON, c0.x)), log(fmax(FLT_EPSILON, c0.y)), log(fmax(FLT_EPSILON, c0.z)),
                           0.f);
    case LE_OP: return gmTruth(c0.x <= c1.x);
    case LT_OP: return gmTruth(c0.x < c1.x);
    case GE_OP: return gmTruth(c0.x >= c1.x);
    case GT_OP: return gmTruth(c0.x > c1.x);
    case EQ_OP: return gmTruth(c0.x == c1.x);
    case NE_OP: return gmTruth(c0.x != c1.x);
    case AND_OP: return gmTruth(c0.x != 0.f && c1.x != 0.f);
    case OR_OP: return gmTruth(c0.x != 0.f || c1.x != 0.f);
    case TERNARY_OP: return c0.x != 0.f ? c1 : c2;
    default: return gmSplat(0.f);
    }
}

GM_NS_END
TARNEL_NS_END

#endif
