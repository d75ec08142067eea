// Separable resampling weights, one row per output column (CALCULATE_X)
// or output row, into the scratch buffer: the horizontal table (output
// width rows of input width + 2 floats), then the vertical table (output
// height rows of input height + 2 floats). A row holds its first and last
// source index, then one normalised weight per index of that range.
// INTERPOLATION_OPERATOR picks the kernel shape, LANCZOS4 for an unknown
// value.
#define LANCZOS4 4
#define LANCZOS6 5
#define LANCZOS12 6
#define LANCZOS3 7
#define KAISER 8
#define BLACKMAN 9
#define GAUSS 10
#define BOX 11
#define TENT 12
#define BELL 13
#define BSPLINE 14
#define QUADRATIC_INTERP 15
#define QUADRATIC_APPROX 16
#define QUADRATIC_MIX 17
#define MITCHELL 18
#define CATMULL 19
#ifndef INTERPOLATION_OPERATOR
#define INTERPOLATION_OPERATOR LANCZOS4
#endif
#define FWX_PI 3.14159265358979323846f

static inline float fwxSinc(float x)
{
    const float y = FWX_PI * x;
    if (fabs(y) < 0.01f)
        return 1.0f + y * y * (-1.0f / 6.0f + y * y / 120.0f);
    return sin(y) / y;
}
static inline float fwxClean(float v) { return fabs(v) < 0.0000125f ? 0.0f : v; }
static inline float fwxBlackmanWindow(float x)
{
    return 0.42659071f + 0.49656062f * cos(FWX_PI * x) + 0.07684867f * cos(2.0f * FWX_PI * x);
}
static inline float fwxBesselI0(float x)
{
    float sum = 1.0f, term = 1.0f;
    const float q = x * x * 0.25f;
    for (int k = 1; k < 64; ++k) {
        term *= q / (float)(k * k);
        sum += term;
        if (term <= 1e-16f * sum)
            break;
    }
    return sum;
}
static inline float fwxQuadratic(float t, float r)
{
    const float a = fabs(t);
    if (a <= 0.5f)
        return -2.0f * r * t * t + 0.5f * (r + 1.0f);
    if (a < 1.5f)
        return r * t * t + (-2.0f * r - 0.5f) * a + 0.75f * (r + 1.0f);
    return 0.0f;
}
static inline float fwxMitchell(float t, float b, float c)
{
    const float a = fabs(t);
    if (a < 1.0f)
        return ((12.0f - 9.0f * b - 6.0f * c) * a * a * a + (-18.0f + 12.0f * b + 6.0f * c) * a * a +
                (6.0f - 2.0f * b)) / 6.0f;
    if (a < 2.0f)
        return ((-b - 6.0f * c) * a * a * a + (6.0f * b + 30.0f * c) * a * a + (-12.0f * b - 48.0f * c) * a +
                (8.0f * b + 24.0f * c)) / 6.0f;
    return 0.0f;
}

#if INTERPOLATION_OPERATOR == LANCZOS6
#define FWX_SUPPORT 6.0f
#elif INTERPOLATION_OPERATOR == LANCZOS12
#define FWX_SUPPORT 12.0f
#elif INTERPOLATION_OPERATOR == LANCZOS3 || INTERPOLATION_OPERATOR == KAISER || INTERPOLATION_OPERATOR == BLACKMAN
#define FWX_SUPPORT 3.0f
#elif INTERPOLATION_OPERATOR == GAUSS
#define FWX_SUPPORT 1.25f
#elif INTERPOLATION_OPERATOR == BOX
#define FWX_SUPPORT 0.5f
#elif INTERPOLATION_OPERATOR == TENT
#define FWX_SUPPORT 1.0f
#elif INTERPOLATION_OPERATOR == BELL || INTERPOLATION_OPERATOR == QUADRATIC_INTERP || \
    INTERPOLATION_OPERATOR == QUADRATIC_APPROX || INTERPOLATION_OPERATOR == QUADRATIC_MIX
#define FWX_SUPPORT 1.5f
#elif INTERPOLATION_OPERATOR == BSPLINE || INTERPOLATION_OPERATOR == MITCHELL || INTERPOLATION_OPERATOR == CATMULL
#define FWX_SUPPORT 2.0f
#else
#define FWX_SUPPORT 4.0f
#endif

static inline float fwxShape(float t)
{
    const float a = fabs(t);
#if INTERPOLATION_OPERATOR == BOX
    return (t >= -0.5f && t < 0.5f) ? 1.0f : 0.0f;
#else
    if (a >= FWX_SUPPORT)
        return 0.0f;
#if INTERPOLATION_OPERATOR == LANCZOS6 || INTERPOLATION_OPERATOR == LANCZOS12 || INTERPOLATION_OPERATOR == LANCZOS3
    return fwxClean(fwxSinc(t) * fwxSinc(t / FWX_SUPPORT));
#elif INTERPOLATION_OPERATOR == KAISER
    const float alpha = exp(0.4f * log(0.58417f * (40.0f - 20.96f))) + 0.07886f * (40.0f - 20.96f);
    const float u = t / 3.0f;
    return fwxClean(fwxSinc(t) * fwxBesselI0(alpha * sqrt(1.0f - u * u)) / fwxBesselI0(alpha));
#elif INTERPOLATION_OPERATOR == BLACKMAN
    return fwxClean(fwxSinc(t) * fwxBlackmanWindow(t / 3.0f));
#elif INTERPOLATION_OPERATOR == GAUSS
    return fwxClean(exp(-2.0f * t * t) * sqrt(2.0f / FWX_PI) * fwxBlackmanWindow(t / 1.25f));
#elif INTERPOLATION_OPERATOR == TENT
    return 1.0f - a;
#elif INTERPOLATION_OPERATOR == BELL
    return a < 0.5f ? 0.75f - t * t : 0.5f * (a - 1.5f) * (a - 1.5f);
#elif INTERPOLATION_OPERATOR == BSPLINE
    return a < 1.0f ? 0.5f * a * a * a - t * t + 2.0f / 3.0f : (2.0f - a) * (2.0f - a) * (2.0f - a) / 6.0f;
#elif INTERPOLATION_OPERATOR == QUADRATIC_INTERP
    return fwxQuadratic(t, 1.0f);
#elif INTERPOLATION_OPERATOR == QUADRATIC_APPROX
    return fwxQuadratic(t, 0.5f);
#elif INTERPOLATION_OPERATOR == QUADRATIC_MIX
    return fwxQuadratic(t, 0.8f);
#elif INTERPOLATION_OPERATOR == MITCHELL
    return fwxMitchell(t, 1.0f / 3.0f, 1.0f / 3.0f);
#elif INTERPOLATION_OPERATOR == CATMULL
    return fwxMitchell(t, 0.0f, 0.5f);
#else
    return fwxClean(fwxSinc(t) * fwxSinc(t / 4.0f));
#endif
#endif
}

__kernel void CalcWeightsKernel(__global float* weights, uint2 srcSize, uint2 outSize, float sharpness)
{
    const int point = (int)get_global_id(0) + (int)get_global_id(1) * (int)outSize.x;
#ifdef CALCULATE_X
    const int src = (int)srcSize.x;
    const int dst = (int)outSize.x;
    __global float* row = weights + (size_t)point * (size_t)(src + 2);
#else
    const int src = (int)srcSize.y;
    const int dst = (int)outSize.y;
    __global float* row =
        weights + (size_t)outSize.x * (size_t)(srcSize.x + 2) + (size_t)point * (size_t)(src + 2);
#endif
    if (point >= dst || src <= 0)
        return;
    const float scale = (float)dst / (float)src;
    const float halfWindow = (FWX_SUPPORT / scale) / sharpness;
    const float center = ((float)point + 0.5f) / scale - 0.5f;
    if (halfWindow > 0.5f) {
        const int left = clamp((int)floor(center - halfWindow), 0, src - 1);
        const int right = clamp((int)ceil(center + halfWindow), 0, src - 1);
        float total = 0.0f;
        for (int j = left; j <= right; ++j)
            total += fwxShape(((float)center - (float)j) * scale * sharpness);
        if (total != 0.0f) {
            row[0] = (float)left;
            row[1] = (float)right;
            for (int j = left; j <= right; ++j)
                row[2 + j - left] = fwxShape(((float)center - (float)j) * scale * sharpness) / total;
            return;
        }
    }
    // A window narrower than a pixel (or without weight) takes the pixel
    // at the centre.
    const float nearest = clamp(center, 0.0f, (float)(src - 1));
    row[0] = nearest;
    row[1] = nearest;
    row[2] = 1.0f;
}
