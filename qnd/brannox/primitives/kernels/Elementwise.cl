// Element-wise kernels of the primitives layer. A tensor is addressed
// through eight (size, stride) pairs, outermost first, padded in front with
// size 1 and stride 0; a broadcast axis has stride 0. In general one work
// item handles one element. When every tensor of a call is dense in the
// same order (`packed`), the element's index is its offset and one work
// item handles four neighbours (fewer at the end). Work items past the end
// (the launch is rounded up to whole groups) do nothing. Data are float, or half
// stored and computed in float (BNX_HALF 1): no half arithmetic is needed.

#if BNX_HALF
typedef half store_t;
#define BNX_LOAD(p, i) vload_half((i), (p))
#define BNX_STORE(v, p, i) vstore_half((v), (i), (p))
#define BNX_LOAD4(p, i) vload_half4((i), (p))
#define BNX_STORE4(v, p, i) vstore_half4((v), (i), (p))
#else
typedef float store_t;
#define BNX_LOAD(p, i) ((p)[(i)])
#define BNX_STORE(v, p, i) ((p)[(i)] = (v))
#define BNX_LOAD4(p, i) vload4((i), (p))
#define BNX_STORE4(v, p, i) vstore4((v), (i), (p))
#endif

// The packed form of a kernel: `ELEMENT(j)` computes element j; work item i
// takes elements 4i to 4i + 3, the last one only those below `items`.
#define BNX_PACKED(ELEMENT4, ELEMENT)                                                                                  \
    {                                                                                                                  \
        const uint first = get_global_id(0) * 4;                                                                       \
        if (first + 4 <= items) {                                                                                      \
            ELEMENT4(get_global_id(0));                                                                                \
        } else {                                                                                                       \
            for (uint j = first; j < items; ++j)                                                                       \
                ELEMENT(j);                                                                                            \
        }                                                                                                              \
        return;                                                                                                        \
    }

#define BNX_STEP(k)                                                                                                    \
    {                                                                                                                  \
        const uint q = rest % dims.s##k;                                                                               \
        rest /= dims.s##k;                                                                                             \
        offset += q * strides.s##k;                                                                                    \
    }

uint bnx_offset(uint index, uint8 dims, uint8 strides)
{
    uint rest = index;
    uint offset = 0;
    BNX_STEP(7)
    BNX_STEP(6)
    BNX_STEP(5)
    BNX_STEP(4)
    BNX_STEP(3)
    BNX_STEP(2)
    BNX_STEP(1)
    BNX_STEP(0)
    return offset;
}

// The activation modes; comparisons are written so that NaN passes through.
float bnx_activate(int mode, float x, float a, float b)
{
    switch (mode) {
    case 1:
        return 1.0f / (1.0f + exp(-x));
    case 2:
        return b * tanh(a * x);
    case 3:
        return x < 0.0f ? 0.0f : x;
    case 5:
        return fabs(x);
    case 8:
        return x < 0.0f ? a * x : x;
    case 9:
        return x < 0.0f ? a * expm1(x) : x;
    }
    return x;
}

float4 bnx_activate4(int mode, float4 x, float a, float b)
{
    return (float4)(bnx_activate(mode, x.s0, a, b), bnx_activate(mode, x.s1, a, b), bnx_activate(mode, x.s2, a, b),
                    bnx_activate(mode, x.s3, a, b));
}

// y = alpha * f(x) + beta * y; a factor of 0 leaves its term out.
kernel void bnx_activation(global const store_t* x, global store_t* y, uint8 dims, uint8 xs, uint8 ys, int packed,
                           uint items, int mode, float coef_a, float coef_b, float alpha, float beta)
{
#define BNX_ACTIVATE(T, LOAD, STORE, f, at)                                                                            \
    {                                                                                                                  \
        T r = alpha != 0.0f ? alpha * f(mode, LOAD(x, at), coef_a, coef_b) : (T)(0.0f);                                \
        if (beta != 0.0f)                                                                                              \
            r += beta * LOAD(y, at);                                                                                   \
        STORE(r, y, at);                                                                                               \
    }
#define BNX_ACTIVATE4(at) BNX_ACTIVATE(float4, BNX_LOAD4, BNX_STORE4, bnx_activate4, at)
#define BNX_ACTIVATE1(at) BNX_ACTIVATE(float, BNX_LOAD, BNX_STORE, bnx_activate, at)
    if (packed)
        BNX_PACKED(BNX_ACTIVATE4, BNX_ACTIVATE1)
    const uint i = get_global_id(0);
    if (i >= items)
        return;
    const uint xo = bnx_offset(i, dims, xs);
    const uint yo = bnx_offset(i, dims, ys);
    float r = alpha != 0.0f ? alpha * bnx_activate(mode, BNX_LOAD(x, xo), coef_a, coef_b) : 0.0f;
    if (beta != 0.0f)
        r += beta * BNX_LOAD(y, yo);
    BNX_STORE(r, y, yo);
}

// c = op(alpha1 * a) + beta * c for op 4 (exp) and 6 (ln).
kernel void bnx_op_tensor(global const store_t* a, global store_t* c, uint8 dims, uint8 as, uint8 cs, int packed,
                          uint items, int op, float alpha1, float beta)
{
#define BNX_OP(T, LOAD, STORE, at)                                                                                     \
    {                                                                                                                  \
        const T v = alpha1 * LOAD(a, at);                                                                              \
        T r = op == 4 ? exp(v) : log(v);                                                                               \
        if (beta != 0.0f)                                                                                              \
            r += beta * LOAD(c, at);                                                                                   \
        STORE(r, c, at);                                                                                               \
    }
#define BNX_OP4(at) BNX_OP(float4, BNX_LOAD4, BNX_STORE4, at)
#define BNX_OP1(at) BNX_OP(float, BNX_LOAD, BNX_STORE, at)
    if (packed)
        BNX_PACKED(BNX_OP4, BNX_OP1)
    const uint i = get_global_id(0);
    if (i >= items)
        return;
    const uint ao = bnx_offset(i, dims, as);
    const uint co = bnx_offset(i, dims, cs);
    const float v = alpha1 * BNX_LOAD(a, ao);
    float r = op == 4 ? exp(v) : log(v);
    if (beta != 0.0f)
        r += beta * BNX_LOAD(c, co);
    BNX_STORE(r, c, co);
}

// y = alpha * y.
kernel void bnx_scale(global store_t* y, uint8 dims, uint8 ys, int packed, uint items, float alpha)
{
#define BNX_SCALE4(at) BNX_STORE4(alpha * BNX_LOAD4(y, at), y, at)
#define BNX_SCALE1(at) BNX_STORE(alpha * BNX_LOAD(y, at), y, at)
    if (packed)
        BNX_PACKED(BNX_SCALE4, BNX_SCALE1)
    if (get_global_id(0) >= items)
        return;
    const uint yo = bnx_offset(get_global_id(0), dims, ys);
    BNX_STORE(alpha * BNX_LOAD(y, yo), y, yo);
}

// y += alpha * b[channel]; packed: the channel of element j is
// (j / inner) % channels, and four neighbours share it when inner is a
// multiple of four.
kernel void bnx_bias(global const store_t* b, global store_t* y, uint8 dims, uint8 bs, uint8 ys, int packed,
                     uint items, uint inner, uint channels, uint channel_stride, float alpha)
{
#define BNX_BIAS1(at) BNX_STORE(BNX_LOAD(y, at) + alpha * BNX_LOAD(b, ((at) / inner) % channels * channel_stride), y, at)
#define BNX_BIAS4(at)                                                                                                  \
    {                                                                                                                  \
        const uint j = (at) * 4;                                                                                       \
        if (inner % 4 == 0) {                                                                                          \
            BNX_STORE4(BNX_LOAD4(y, at) + alpha * BNX_LOAD(b, (j / inner) % channels * channel_stride), y, at);        \
        } else {                                                                                                       \
            for (uint k = j; k < j + 4; ++k)                                                                           \
                BNX_BIAS1(k);                                                                                          \
        }                                                                                                              \
    }
    if (packed)
        BNX_PACKED(BNX_BIAS4, BNX_BIAS1)
    const uint i = get_global_id(0);
    if (i >= items)
        return;
    const uint yo = bnx_offset(i, dims, ys);
    const uint bo = bnx_offset(i, dims, bs);
    BNX_STORE(BNX_LOAD(y, yo) + alpha * BNX_LOAD(b, bo), y, yo);
}
