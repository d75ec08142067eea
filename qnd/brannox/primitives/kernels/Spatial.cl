// Convolution and pooling kernels of the primitives layer, compiled after
// Elementwise.cl (its storage macros and activations). Tensors are 4-D,
// (N, C, H, W) sizes and strides in elements; one work item computes one
// output element, the launch rounded up to whole groups.

// The output element `i` of sizes `d` as (n, c, h, w).
uint4 bnx_index4(uint i, uint4 d)
{
    uint4 at;
    at.s3 = i % d.s3;
    i /= d.s3;
    at.s2 = i % d.s2;
    i /= d.s2;
    at.s1 = i % d.s1;
    at.s0 = i / d.s1;
    return at;
}

uint bnx_offset4(uint4 at, uint4 s)
{
    return at.s0 * s.s0 + at.s1 * s.s1 + at.s2 * s.s2 + at.s3 * s.s3;
}

// The windows of image `image` as columns: row (c, kh, kw), column the
// output position; cells outside the input are 0. `col` is dense,
// (C * kH * kW) x (outH * outW).
kernel void bnx_im2col(global const store_t* x, global float* col, uint4 xd, uint4 xs, uint4 wd, uint4 yd, int4 conv,
                       int2 dilation, uint image, uint items)
{
    const uint i = get_global_id(0);
    if (i >= items)
        return;
    const uint positions = yd.s2 * yd.s3;
    const uint p = i % positions;
    uint row = i / positions;
    const uint kw = row % wd.s3;
    row /= wd.s3;
    const uint kh = row % wd.s2;
    const uint c = row / wd.s2;
    const int ih = (int)(p / yd.s3) * conv.s2 - conv.s0 + (int)kh * dilation.s0;
    const int iw = (int)(p % yd.s3) * conv.s3 - conv.s1 + (int)kw * dilation.s1;
    float v = 0.0f;
    if (ih >= 0 && ih < (int)xd.s2 && iw >= 0 && iw < (int)xd.s3)
        v = BNX_LOAD(x, image * xs.s0 + c * xs.s1 + (uint)ih * xs.s2 + (uint)iw * xs.s3);
    col[i] = v;
}

// y[image] = alpha * (w x col) + beta * y[image], one (k, position) per item.
kernel void bnx_col_conv(global const float* col, global const store_t* w, global store_t* y, uint4 wd, uint4 ws,
                         uint4 yd, uint4 ys, uint image, float alpha, float beta, uint items)
{
    const uint i = get_global_id(0);
    if (i >= items)
        return;
    const uint positions = yd.s2 * yd.s3;
    const uint p = i % positions;
    const uint k = i / positions;
    const uint window = wd.s2 * wd.s3;
    float sum = 0.0f;
    for (uint c = 0; c < wd.s1; ++c)
        for (uint kh = 0; kh < wd.s2; ++kh)
            for (uint kw = 0; kw < wd.s3; ++kw)
                sum += BNX_LOAD(w, k * ws.s0 + c * ws.s1 + kh * ws.s2 + kw * ws.s3) *
                       col[(c * window + kh * wd.s3 + kw) * positions + p];
    const uint yo = image * ys.s0 + k * ys.s1 + (p / yd.s3) * ys.s2 + (p % yd.s3) * ys.s3;
    float r = alpha * sum;
    if (beta != 0.0f)
        r += beta * BNX_LOAD(y, yo);
    BNX_STORE(r, y, yo);
}

// Maximum (mode 0) or mean (mode 1) over the window's cells inside the
// input; pool = (window_h, window_w, pad_h, pad_w), extent = (pad_bottom,
// pad_right, dilation_h, dilation_w), stride = (u, v). With `count_pads`
// the mean divides by the window's cells inside the input and its pads.
kernel void bnx_pool(global const store_t* x, global store_t* y, uint4 xd, uint4 xs, uint4 yd, uint4 ys, int4 pool,
                     int4 extent, int2 stride, int mode, int count_pads, float alpha, float beta, uint items)
{
    const uint i = get_global_id(0);
    if (i >= items)
        return;
    const uint4 at = bnx_index4(i, yd);
    const int top = (int)at.s2 * stride.s0 - pool.s2;
    const int left = (int)at.s3 * stride.s1 - pool.s3;
    const uint base = at.s0 * xs.s0 + at.s1 * xs.s1;
    float r = mode == 0 ? -INFINITY : 0.0f;
    int inside = 0, padded = 0;
    for (int kh = 0; kh < pool.s0; ++kh) {
        const int ih = top + kh * extent.s2;
        if (ih < -pool.s2 || ih >= (int)xd.s2 + extent.s0)
            continue;
        for (int kw = 0; kw < pool.s1; ++kw) {
            const int iw = left + kw * extent.s3;
            if (iw < -pool.s3 || iw >= (int)xd.s3 + extent.s1)
                continue;
            ++padded;
            if (ih < 0 || ih >= (int)xd.s2 || iw < 0 || iw >= (int)xd.s3)
                continue;
            ++inside;
            const float v = BNX_LOAD(x, base + (uint)ih * xs.s2 + (uint)iw * xs.s3);
            r = mode == 0 ? (v > r || isnan(v) ? v : r) : r + v;
        }
    }
    if (mode != 0)
        r /= (float)max(count_pads ? padded : inside, 1);
    const uint yo = bnx_offset4(at, ys);
    float out = alpha * r;
    if (beta != 0.0f)
        out += beta * BNX_LOAD(y, yo);
    BNX_STORE(out, y, yo);
}
