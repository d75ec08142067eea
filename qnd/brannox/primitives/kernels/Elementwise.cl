// Element-wise kernels of the primitives layer, one work item per element.
// A tensor is addressed through eight (size, stride) pairs, outermost
// first, padded in front with size 1 and stride 0; a broadcast axis has
// stride 0. When every tensor of a call is dense in the same order
// (`packed`), the element's index is its offset. Data are float, or half
// stored and computed in float (BNX_HALF 1): no half arithmetic is needed.

#if BNX_HALF
typedef half store_t;
#define BNX_LOAD(p, i) vload_half((i), (p))
#define BNX_STORE(v, p, i) vstore_half((v), (i), (p))
#else
typedef float store_t;
#define BNX_LOAD(p, i) ((p)[(i)])
#define BNX_STORE(v, p, i) ((p)[(i)] = (v))
#endif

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

// y = alpha * f(x) + beta * y; a factor of 0 leaves its term out.
kernel void bnx_activation(global const store_t* x, global store_t* y, uint8 dims, uint8 xs, uint8 ys, int packed,
                           int mode, float coef_a, float coef_b, float alpha, float beta)
{
    const uint i = get_global_id(0);
    const uint xo = packed ? i : bnx_offset(i, dims, xs);
    const uint yo = packed ? i : bnx_offset(i, dims, ys);
    float r = alpha != 0.0f ? alpha * bnx_activate(mode, BNX_LOAD(x, xo), coef_a, coef_b) : 0.0f;
    if (beta != 0.0f)
        r += beta * BNX_LOAD(y, yo);
    BNX_STORE(r, y, yo);
}

// c = op(alpha1 * a) + beta * c for op 4 (exp) and 6 (ln).
kernel void bnx_op_tensor(global const store_t* a, global store_t* c, uint8 dims, uint8 as, uint8 cs, int packed,
                          int op, float alpha1, float beta)
{
    const uint i = get_global_id(0);
    const uint ao = packed ? i : bnx_offset(i, dims, as);
    const uint co = packed ? i : bnx_offset(i, dims, cs);
    const float v = alpha1 * BNX_LOAD(a, ao);
    float r = op == 4 ? exp(v) : log(v);
    if (beta != 0.0f)
        r += beta * BNX_LOAD(c, co);
    BNX_STORE(r, c, co);
}

// y = alpha * y.
kernel void bnx_scale(global store_t* y, uint8 dims, uint8 ys, int packed, float alpha)
{
    const uint i = get_global_id(0);
    const uint yo = packed ? i : bnx_offset(i, dims, ys);
    BNX_STORE(alpha * BNX_LOAD(y, yo), y, yo);
}

// y += alpha * b[channel]; packed: the channel is (i / inner) % channels.
kernel void bnx_bias(global const store_t* b, global store_t* y, uint8 dims, uint8 bs, uint8 ys, int packed,
                     uint inner, uint channels, uint channel_stride, float alpha)
{
    const uint i = get_global_id(0);
    const uint yo = packed ? i : bnx_offset(i, dims, ys);
    const uint bo = packed ? ((i / inner) % channels) * channel_stride : bnx_offset(i, dims, bs);
    BNX_STORE(BNX_LOAD(y, yo) + alpha * BNX_LOAD(b, bo), y, yo);
}
