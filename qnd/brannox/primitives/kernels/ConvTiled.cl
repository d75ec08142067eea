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
#define BNX_LOAD8(p, i) vload_half8(0, (p) + (i))
#define BNX_LOAD16(p, i) vload_half16(0, (p) + (i))
#else
#define BNX_LOAD8(p, i) vload8(0, (p) + (i))
#define BNX_LOAD16(p, i) vload16(0, (p) + (i))
#endif

// Eight inputs of a row starting at column `iw0`, `step` apart; columns
// outside [0, width) read as 0.
float8 bnx_row8(global const store_t* x, uint row, int iw0, int step, uint col_stride, int width, int unit)
{
    if (unit && iw0 >= 0 && iw0 + BNX_TILE_W <= width)
        return BNX_LOAD8(x, row + (uint)iw0);
    // Every second column: sixteen neighbours, the even ones kept.
    if (step == 2 && col_stride == 1 && iw0 >= 0 && iw0 + 2 * BNX_TILE_W <= width)
        return BNX_LOAD16(x, row + (uint)iw0).even;
    float v[BNX_TILE_W];
    for (int l = 0; l < BNX_TILE_W; ++l) {
        const int iw = iw0 + l * step;
        v[l] = iw >= 0 && iw < width ? BNX_LOAD(x, row + (uint)iw * col_stride) : 0.0f;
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
    // Filters past the last one repeat it; their sums are not stored.
    const uint last = yd.s1 - 1;
    const uint w0 = k0 * ws.s0, w1 = min(k0 + 1, last) * ws.s0, w2 = min(k0 + 2, last) * ws.s0;
    const uint w3 = min(k0 + 3, last) * ws.s0, w4 = min(k0 + 4, last) * ws.s0, w5 = min(k0 + 5, last) * ws.s0;
    const uint w6 = min(k0 + 6, last) * ws.s0, w7 = min(k0 + 7, last) * ws.s0;
    float8 a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, a4 = 0.0f, a5 = 0.0f, a6 = 0.0f, a7 = 0.0f;
    float8 b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, b3 = 0.0f, b4 = 0.0f, b5 = 0.0f, b6 = 0.0f, b7 = 0.0f;
    for (uint c = 0; c < wd.s1; ++c) {
        const uint xc = n * xs.s0 + c * xs.s1;
        for (uint kh = 0; kh < wd.s2; ++kh) {
            const int ih0 = top0 + (int)kh * dilation.s0, ih1 = top1 + (int)kh * dilation.s0;
            const int in0 = ih0 >= 0 && ih0 < height, in1 = ih1 >= 0 && ih1 < height;
            if (!in0 && !in1)
                continue;
            const uint row0 = xc + (uint)ih0 * xs.s2, row1 = xc + (uint)ih1 * xs.s2;
            const uint wr = c * ws.s1 + kh * ws.s2;
            for (uint kw = 0; kw < wd.s3; ++kw) {
                const int iw = left + (int)kw * dilation.s1;
                // A row outside the input is 0 (read nowhere).
                const float8 u = in0 ? bnx_row8(x, row0, iw, conv.s3, xs.s3, width, unit) : (float8)(0.0f);
                const float8 v = in1 ? bnx_row8(x, row1, iw, conv.s3, xs.s3, width, unit) : (float8)(0.0f);
                const uint wo = wr + kw * ws.s3;
                float f = BNX_LOAD(w, w0 + wo);
                a0 += u * f;
                b0 += v * f;
                f = BNX_LOAD(w, w1 + wo);
                a1 += u * f;
                b1 += v * f;
                f = BNX_LOAD(w, w2 + wo);
                a2 += u * f;
                b2 += v * f;
                f = BNX_LOAD(w, w3 + wo);
                a3 += u * f;
                b3 += v * f;
                f = BNX_LOAD(w, w4 + wo);
                a4 += u * f;
                b4 += v * f;
                f = BNX_LOAD(w, w5 + wo);
                a5 += u * f;
                b5 += v * f;
                f = BNX_LOAD(w, w6 + wo);
                a6 += u * f;
                b6 += v * f;
                f = BNX_LOAD(w, w7 + wo);
                a7 += u * f;
                b7 += v * f;
            }
        }
    }
    float sums[2][BNX_TILE_K][BNX_TILE_W];
    vstore8(a0, 0, sums[0][0]);
    vstore8(a1, 0, sums[0][1]);
    vstore8(a2, 0, sums[0][2]);
    vstore8(a3, 0, sums[0][3]);
    vstore8(a4, 0, sums[0][4]);
    vstore8(a5, 0, sums[0][5]);
    vstore8(a6, 0, sums[0][6]);
    vstore8(a7, 0, sums[0][7]);
    vstore8(b0, 0, sums[1][0]);
    vstore8(b1, 0, sums[1][1]);
    vstore8(b2, 0, sums[1][2]);
    vstore8(b3, 0, sums[1][3]);
    vstore8(b4, 0, sums[1][4]);
    vstore8(b5, 0, sums[1][5]);
    vstore8(b6, 0, sums[1][6]);
    vstore8(b7, 0, sums[1][7]);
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
