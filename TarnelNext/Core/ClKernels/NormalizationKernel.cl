#line 2 "NormalizationKernel.cl"
// The device resolve of an accumulation frame buffer: each pixel's sum is
// divided by its weight (the fourth component), its colour raised channel
// by channel to the power gamma, and its alpha set to 1. One work item per
// pixel; items outside the resolution do nothing.
KERNEL void NormalizationKernel(GLOBAL const float4* src, GLOBAL float4* dst, int width, int height, float gamma)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height)
        return;
    const int index = x + y * width;
    const float4 s = src[index];
    const float4 v = s / s.w;
    dst[index] = (float4)(pow(v.x, gamma), pow(v.y, gamma), pow(v.z, gamma), 1.0f);
}
