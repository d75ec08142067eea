// The device resolve of an accumulation frame buffer: each pixel's sum is
// divided by its weight (the fourth component), its colour raised channel
// by channel to the power gamma, and its alpha set to 1; a pixel without
// weight resolves to black. The destination's rows are dstWidth pixels
// long (at least width). One work item per pixel; items outside the
// resolution do nothing.
KERNEL void NormalizationKernel(GLOBAL const float4* src, GLOBAL float4* dst, int width, int height, int dstWidth,
                                float gamma)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height)
        return;
    const float4 s = src[x + y * width];
    if (s.w == 0.0f)
    {
        dst[x + y * dstWidth] = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const float4 v = s / s.w;
    dst[x + y * dstWidth] = (float4)(pow(v.x, gamma), pow(v.y, gamma), pow(v.z, gamma), 1.0f);
}
