// PostKernels: the post effects' kernels, built after FrameBufferAccess
// (the pixel access by storage define).

#define PI 3.1415f

#if !defined(SRC_BUFFER) || !defined(DST_BUFFER)
#error "Internal error in PostKernels definitions !"
#endif

inline float dot3F4(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// ---- normalisation ----

// Exponent of the variance output's display curve (1 / 2.2 in single precision).
#define VARIANCE_EXPONENT 0.45454544f

// Divides accumulated sums by their weight; a pixel whose 4 x 4 block (cut
// by the source size) gathered less weight than it has pixels takes the
// block's average instead.
__kernel void NormalizationKernel(SRC_BUFFER src, DST_BUFFER dst, int2 srcSize, int2 dstSize)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= dstSize.x || y >= dstSize.y) return;
    float4 p = ReadPixel(src, srcSize, x, y);
#ifdef AOV_VARIANCE
    const float a = pow(p.x / p.y, VARIANCE_EXPONENT);
    const float b = pow(p.z / p.w, VARIANCE_EXPONENT);
    const float v = fabs(a - b);
    WritePixel(dst, dstSize, x, y, make_float4(v, v, v, 1.f));
#else
    const int x0 = x - x % 4;
    const int y0 = y - y % 4;
    const int x1 = min(x0 + 4, srcSize.x);
    const int y1 = min(y0 + 4, srcSize.y);
    float4 s = make_float4(0.f, 0.f, 0.f, 0.f);
    for (int j = y0; j < y1; ++j)
        for (int i = x0; i < x1; ++i) s += ReadPixel(src, srcSize, i, j);
    const float count = (float)((x1 - x0) * (y1 - y0));
    if (s.w < count)
    {
        if (s.w != 0.f) p = s / s.w;
    }
    else if (p.w != 0.f)
        p = p / p.w;
#ifdef POSTEFFECT_AOV_DEPTH
    const float d = pow(2.f, p.x);
    p.x = d;
    p.y = d;
    p.z = d;
#endif
    p.w = 1.f;
    WritePixel(dst, dstSize, x, y, p);
#endif
}

// Shadow catcher: the accumulated shadow terms become a grey opacity.
__kernel void NormalizationShadowKernel(SRC_BUFFER src, DST_BUFFER dst, int2 srcSize, int2 dstSize)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= dstSize.x || y >= dstSize.y) return;
    const float4 p = ReadPixel(src, srcSize, x, y);
    float4 result = make_float4(0.f, 0.f, 0.f, 0.f);
    if (p.w != 0.f && p.z != 0.f)
    {
        const float b = p.y != 0.f ? p.y : 1.f;
        const float v = clamp(1.f - p.x / b, 0.f, 1.f);
        result = make_float4(v, v, v, 1.f);
    }
    WritePixel(dst, dstSize, x, y, result);
}

// ---- simple tone mapping ----

// Filmic curve on r, g and b (raised to at least 0), clamped to [0, 1]; alpha 0.
inline float4 ACESFilm(float4 x)
{
    x.xyz = fmax(x.xyz, 0.f);
    const float4 y = x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f);
    return make_float4(clamp(y.x, 0.f, 1.f), clamp(y.y, 0.f, 1.f), clamp(y.z, 0.f, 1.f), 0.f);
}

// Contrast around middle grey, then exposure in stops, then the optional curve; alpha 1.
__kernel void SimpleToneMappingKernel(SRC_BUFFER src, DST_BUFFER dst, int2 srcSize, int2 dstSize, float4 cParams,
                                      int cApplyToneMap)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= dstSize.x || y >= dstSize.y) return;
    const float4 g = make_float4(0.5f, 0.5f, 0.5f, 0.f);
    float4 o = ((ReadPixel(src, srcSize, x, y) - g) * cParams.y + g) * exp2(cParams.x);
    if (cApplyToneMap != 0) o = ACESFilm(o);
    o.w = 1.f;
    WritePixel(dst, dstSize, x, y, o);
}
