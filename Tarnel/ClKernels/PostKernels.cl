// PostKernels: the post effects' kernels, built after FrameBufferAccess
// (the pixel access by storage define) and PostEffectMath.h (the per-pixel
// arithmetic the host paths share).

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

// ---- colour space, down-sampling and gamma ----
// Pixels beyond the source (a destination larger than it) become
// postOutsideSource(), as on the host, so nothing is read outside the source.

// Linear sRGB to XYZ (rows a0..a2), then XYZ to the target space (rows b0..b2).
__kernel void ColorSpaceKernel(SRC_BUFFER src, DST_BUFFER dst, int2 srcSize, int2 dstSize, float4 a0, float4 a1,
                               float4 a2, float4 b0, float4 b1, float4 b2)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= dstSize.x || y >= dstSize.y) return;
    float4 o = postOutsideSource();
    if (x < srcSize.x && y < srcSize.y) o = postColorSpace(ReadPixel(src, srcSize, x, y), a0, a1, a2, b0, b1, b2);
    WritePixel(dst, dstSize, x, y, o);
}

// The mean of the scale x scale block at (x scale, y scale), cut by the
// source; reducedSize (the source size / scale) is not needed.
__kernel void DownSampleKernel(SRC_BUFFER src, DST_BUFFER dst, int2 srcSize, int2 dstSize, int2 reducedSize,
                               int scale)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= dstSize.x || y >= dstSize.y) return;
    float4 o = postOutsideSource();
    if (scale >= 1)
    {
        // 64-bit corners: x * scale may pass the 32-bit range.
        const long x0 = (long)x * scale, y0 = (long)y * scale;
        const long x1 = min(x0 + scale, (long)srcSize.x), y1 = min(y0 + scale, (long)srcSize.y);
        if (x0 < x1 && y0 < y1)
        {
            float4 sum = make_float4(0.f, 0.f, 0.f, 0.f);
            for (long j = y0; j < y1; ++j)
                for (long i = x0; i < x1; ++i) sum += ReadPixel(src, srcSize, (int)i, (int)j);
            o = sum / (float)((x1 - x0) * (y1 - y0));
        }
    }
    WritePixel(dst, dstSize, x, y, o);
}

__kernel void GammaCorrectionKernel(SRC_BUFFER src, DST_BUFFER dst, int2 srcSize, int2 dstSize, float gamma)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= dstSize.x || y >= dstSize.y) return;
    float4 o = postOutsideSource();
    if (x < srcSize.x && y < srcSize.y) o = applyGammaCorrection(gamma, ReadPixel(src, srcSize, x, y));
    WritePixel(dst, dstSize, x, y, o);
}

// ---- bloom ----
// params = (radius as a fraction of the source width, threshold, weight, 0).
// Pass 0 blurs the bright source pixels down the columns into the three-half
// work buffer (the destination define is RGB16); pass 1 blurs the work buffer
// along the rows (the second-source define is RGB16), scales by the weight
// and adds the source. Source and destination have the same size. Taps run
// over the offsets j with j^2 < r^2, r = width * radius; the loops start and
// end inside the source, which gives the same sum as skipping the offsets
// outside it.

// The first and last tap offset from position c along an extent of n pixels.
inline int2 bloomTapRange(float r, int c, int n)
{
    const int reach = (int)min(r, (float)n); // r truncated toward zero, at most n
    return (int2)(max(-reach, -c), min(reach, n - 1 - c));
}

__kernel void Bloom0FilterKernel(SRC_BUFFER src, DST_BUFFER work, int2 srcSize, int2 dstSize, float4 params)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= dstSize.x || y >= dstSize.y) return;
    float4 result;
    if (params.x > 0.f)
    {
        const float r = (float)srcSize.x * params.x;
        const float sigma = r / 3.f;
        const int2 range = bloomTapRange(r, y, srcSize.y);
        float4 sum = make_float4(0.f, 0.f, 0.f, 0.f);
        for (int j = range.x; j <= range.y; ++j)
        {
            const float fj = (float)j;
            if (fj * fj >= r * r) continue;
            float4 p = ReadPixel(src, srcSize, x, y + j);
            if (!postBloomBright(p, params.y)) p = make_float4(0.f, 0.f, 0.f, 0.f);
            sum += p * postBloomTap(fj, sigma);
        }
        result = sum * (1.f / (sqrt(2.f * PI) * sigma));
    }
    else
        result = ReadPixel(src, srcSize, x, y);
    WritePixel(work, dstSize, x, y, result);
}

#if defined(ORG_BUFFER)
__kernel void Bloom1FilterKernel(ORG_BUFFER work, SRC_BUFFER src, DST_BUFFER dst, int2 srcSize, int2 dstSize,
                                 float4 params)
{
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= dstSize.x || y >= dstSize.y) return;
    float4 blur = make_float4(0.f, 0.f, 0.f, 0.f);
    if (params.x > 0.f)
    {
        const float r = (float)srcSize.x * params.x;
        const float sigma = r / 3.f;
        const int2 range = bloomTapRange(r, x, srcSize.x);
        for (int i = range.x; i <= range.y; ++i)
        {
            const float fi = (float)i;
            if (fi * fi >= r * r) continue;
            blur += ReadPixelOrg(work, dstSize, x + i, y) * postBloomTap(fi, sigma);
        }
        blur = blur * (1.f / (sqrt(2.f * PI) * sigma)) * params.z;
    }
    float4 o = blur + ReadPixel(src, srcSize, x, y);
    o.w = 1.f;
    WritePixel(dst, dstSize, x, y, o);
}
#endif
