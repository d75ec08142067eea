// The tiled direct convolution, compiled after Elementwise.cl and
// Spatial.cl. A work item computes a tile of BNX_TILE_K output channels by
// two output rows of BNX_TILE_W neighbouring positions, its sums held in
// registers: each input vector it loads serves every channel of the tile,
// each filter value sixteen positions. On a CPU device the tile's positions are
// the vector lanes; the loads along a row are one unaligned vector load
// where the row's window lies inside the input with unit steps, a masked
// gather at the borders and for other steps and dilations.

#define BNX_TILE_K 8
#define BNX_TILE_W 8

#if BNX_HALF
#define BNX_LOAD8(p) vload_half8(0, (p))
#define BNX_LOAD16(p) vload_half16(0, (p))
#else
#define BNX_LOAD8(p) vload8(0, (p))
#define BNX_LOAD16(p) vload16(0, (p))
#endif

// Eight inputs of the row at `row`, from column `iw0` on, `step` apart;
// columns outside [0, width) read as 0.
float8 bnx_row8(global const store_t* row, int iw0, int step, ulong col_stride, int width, int unit)
{
    if (unit && iw0 >= 0 && iw0 + BNX_TILE_W <= width)
        return BNX_LOAD8(row + iw0);
    // Every second column: sixteen neighbours, the even ones kept.
    if (step == 2 && col_stride == 1 && iw0 >= 0 && iw0 + 2 * BNX_TILE_W <= width)
        return BNX_LOAD16(row + iw0).even;
    float v[BNX_TILE_W];
    for (int l = 0; l < BNX_TILE_W; ++l) {
        const int iw = iw0 + l * step;
        v[l] = iw >= 0 && iw < width ? BNX_LOAD(row, (ulong)iw * col_stride) : 0.0f;
    }
    return vload8(0, v);
}

// y = alpha * act(conv(x, w) + b) + beta * y; conv = (pad_h, pad_w, u, v).
// Items are (n, channel tile, output row pair, position tile), the position
// tile fastest.
kernel void bnx_conv_tiled(global const store_t* x, global const store_t* w, global const store_t* b,
                           global store_t* y, uint4 xd, uint4 xs, uint4 wd, uint4 ws, uint4 yd, uint4 ys, int4 conv,
                           int2 dilation, uint bias_stride, int has_bias, int mode, float act_a, float act_b,
                           float alpha, float beta, uint items)
{
    const uint i = get_global_id(0);
    if (i >= items)
        return;
    const uint tiles_w = (yd.s3 + BNX_TILE_W - 1) / BNX_TILE_W;
    const uint pairs = (yd.s2 + 1) / 2;
    const uint tiles_k = (yd.s1 + BNX_TILE_K - 1) / BNX_TILE_K;
    uint rest = i;
    const uint ow0 = (rest % tiles_w) * BNX_TILE_W;
    rest /= tiles_w;
    const uint oh = (rest % pairs) * 2;
    rest /= pairs;
    const uint k0 = (rest % tiles_k) * BNX_TILE_K;
    const uint n = rest / tiles_k;
    // A last odd row computes its pair's second row again without storing it.
    const uint rows = min(2u, yd.s2 - oh);
    const int top0 = (int)oh * conv.s2 - conv.s0;
    const int top1 = (int)(oh + rows - 1) * conv.s2 - conv.s0;
    const int left = (int)ow0 * conv.s3 - conv.s1;
    const int unit = conv.s3 == 1 && xs.s3 == 1;
    const int height = (int)xd.s2, width = (int)xd.s3;
    // Filters past the last one repeat it (their sums are not stored): the
    // filter j of the tile is read `fj` elements past filter k0.
    const uint last = yd.s1 - 1 - k0;
    const ulong fs = ws.s0;
    const ulong f1 = min(1u, last) * fs, f2 = min(2u, last) * fs, f3 = min(3u, last) * fs;
    const ulong f4 = min(4u, last) * fs, f5 = min(5u, last) * fs, f6 = min(6u, last) * fs;
    const ulong f7 = min(7u, last) * fs;
    const ulong cs = xs.s3;
    float8 a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, a4 = 0.0f, a5 = 0.0f, a6 = 0.0f, a7 = 0.0f;
    float8 b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, b3 = 0.0f, b4 = 0.0f, b5 = 0.0f, b6 = 0.0f, b7 = 0.0f;
    for (uint c = 0; c < wd.s1; ++c) {
        global const store_t* xc = x + ((ulong)n * xs.s0 + (ulong)c * xs.s1);
        global const store_t* wc = w + ((ulong)k0 * ws.s0 + (ulong)c * ws.s1);
        for (uint kh = 0; kh < wd.s2; ++kh) {
            const int ih0 = top0 + (int)kh * dilation.s0, ih1 = top1 + (int)kh * dilation.s0;
            const int in0 = ih0 >= 0 && ih0 < height, in1 = ih1 >= 0 && ih1 < height;
            if (!in0 && !in1)
                continue;
            global const store_t* row0 = xc + (ulong)(in0 ? ih0 : 0) * xs.s2;
            global const store_t* row1 = xc + (ulong)(in1 ? ih1 : 0) * xs.s2;
            global const store_t* tap = wc + (ulong)kh * ws.s2;
            for (uint kw = 0; kw < wd.s3; ++kw, tap += ws.s3) {
                const int iw = left + (int)kw * dilation.s1;
                // A row outside the input is 0 (read nowhere).
                const float8 u = in0 ? bnx_row8(row0, iw, conv.s3, cs, width, unit) : (float8)(0.0f);
                const float8 v = in1 ? bnx_row8(row1, iw, conv.s3, cs, width, unit) : (float8)(0.0f);
                // Filter j's weight at this tap, for both rows.
#define BNX_TAP(j, at)                                                                                                 \
    {                                                                                                                  \
        const float f = BNX_LOAD(tap, at);                                                                             \
        a##j += u * f;                                                                                                 \
        b##j += v * f;                                                                                                 \
    }
                BNX_TAP(0, 0) BNX_TAP(1, f1) BNX_TAP(2, f2) BNX_TAP(3, f3) BNX_TAP(4, f4) BNX_TAP(5, f5)
                BNX_TAP(6, f6) BNX_TAP(7, f7)
#undef BNX_TAP
            }
        }
    }
    float sums[2][BNX_TILE_K][BNX_TILE_W];
#define BNX_KEEP(j)                                                                                                    \
    {                                                                                                                  \
        vstore8(a##j, 0, sums[0][j]);                                                                                  \
        vstore8(b##j, 0, sums[1][j]);                                                                                  \
    }
    BNX_KEEP(0) BNX_KEEP(1) BNX_KEEP(2) BNX_KEEP(3) BNX_KEEP(4) BNX_KEEP(5) BNX_KEEP(6) BNX_KEEP(7)
#undef BNX_KEEP
    const uint count_k = min((uint)BNX_TILE_K, yd.s1 - k0);
    const uint count_w = min((uint)BNX_TILE_W, yd.s3 - ow0);
    for (uint r = 0; r < rows; ++r)
        for (uint j = 0; j < count_k; ++j) {
            const uint k = k0 + j;
            const float bias = has_bias ? BNX_LOAD(b, k * bias_stride) : 0.0f;
            const uint yo = n * ys.s0 + k * ys.s1 + (oh + r) * ys.s2 + ow0 * ys.s3;
            for (uint l = 0; l < count_w; ++l) {
                const uint at = yo + l * ys.s3;
                float out = alpha != 0.0f ? alpha * bnx_activate(mode, sums[r][j][l] + bias, act_a, act_b) : 0.0f;
                if (beta != 0.0f)
                    out += beta * BNX_LOAD(y, at);
                BNX_STORE(out, y, at);
            }
        }
}
