#line 2 "s_Builtin.cl"
// Built-in functions for custom texture code: cell noise and a heat map.
#ifndef TNN_S_BUILTIN_CL
#define TNN_S_BUILTIN_CL

// A coordinate to the unsigned seed word through a signed 32-bit integer,
// so negative coordinates wrap the same way in both builds; values beyond
// the integer range are held to it and NaN counts as 0.
TN_INLINE u32 tnCellSeed(float v)
{
    const float c = fmin(fmax(v, -2147483648.f), 2147483520.f);
    return (u32)(c == c ? (int)c : 0);
}

// Three numbers in [0, 1) that stay constant over each integer cell of
// (x.x, x.y), with o shifting the pattern; the result is (a, b, c, b).
TN_INLINE float4 cellnoise(float4 x, float o)
{
    uint2 seed = make_uint2(tnCellSeed(x.x + 100.f * o), tnCellSeed(x.y + o));
    drawTEA_uint2(&seed);
    const float a = (float)(seed.x % 65535u) / 65535.f;
    const float b = (float)(seed.y % 65535u) / 65535.f;
    drawTEA_uint2(&seed);
    const float c = (float)(seed.x % 65535u) / 65535.f;
    return make_float4(a, b, c, b);
}

// Blue below the middle of [min, max], red above, green between; w is 1.
TN_INLINE float4 heatMap(float s, float minValue, float maxValue)
{
    const float h = (minValue + maxValue) * 0.5f;
    const float blue = 2.f * clamp(1.f - s / h, 0.f, 1.f);
    const float red = 2.f * clamp(s / h - 1.f, 0.f, 1.f);
    const float green = 2.f - red - blue;
    return make_float4(clamp(red, 0.f, 1.f), clamp(green, 0.f, 1.f), clamp(blue, 0.f, 1.f), 1.f);
}

#endif
