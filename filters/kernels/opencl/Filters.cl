// Small kernels of several filter types.

// The device's error on five operations: both images as arrays of floats,
// one work-item writes 1 / a, b squared, c to the 2.5, ln d and e to the e.
#define FWX_IS_float 1
#define FWX_IS_FLOATS(buffer) FWX_PASTE2(FWX_IS_, buffer##_COMP_TYPE)
__kernel void MathTestKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
#if FWX_IS_FLOATS(srcBuffer) && FWX_IS_FLOATS(dstBuffer)
    if (get_global_id(0) != 0 || get_global_id(1) != 0)
        return;
    if (srcBuffer_Res.x * srcBuffer_Res.y * srcBuffer_COMP_NUM < 5 ||
        dstBuffer_Res.x * dstBuffer_Res.y * dstBuffer_COMP_NUM < 5)
        return;
    dstBuffer[0] = 1.0f / srcBuffer[0];
    dstBuffer[1] = srcBuffer[1] * srcBuffer[1];
    dstBuffer[2] = pow(srcBuffer[2], 2.5f);
    dstBuffer[3] = log(srcBuffer[3]);
    dstBuffer[4] = exp(srcBuffer[4]);
#endif
}

// Per-pixel tone-mapping and colour filters. Every kernel takes its pixel,
// returns outside the output, reads the source pixel as four channels and
// writes the result through the output's format. E = 2^exposure.
//
// These kernels can run joined into another filter's kernel, which rewrites
// their coordinate call, reads and write by text: each spells out
// GET_COORD_OR_RETURN, ReadPixel and WritePixel in its own body, takes its
// source's size through GET_INPUT_SIZE (a joined source has none of its
// own), and calls only helpers of the common header.

__kernel void SimpleToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float exposure,
                                      float contrast, uint applyToneMap)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float4 mid = (float4)(0.5f, 0.5f, 0.5f, 0.0f);
    float4 p = (mid + (s - mid) * contrast) * native_powr(2.0f, exposure);
    if (applyToneMap != 0) {
        float3 x = max(p.xyz, 0.0f);
        x = x * (2.51f * x + 0.03f) / ((2.43f * x + 0.59f) * x + 0.14f);
        p.xyz = clamp(x, 0.0f, 1.0f);
    }
    p.w = 1.0f;
    WritePixel(dstBuffer, coord.x, coord.y, p);
}

__kernel void ExponentialToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float gamma,
                                           float exposure, float intensity)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    float4 p = s * exp2(exposure);
    p = p / (p * intensity + 1.0f);
    WritePixel(dstBuffer, coord.x, coord.y, ApplyGamma(p, gamma));
}

__kernel void LinearToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float key)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(s.xyz * key, s.w));
}

__kernel void DragoToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float bias, float avLum,
                                     float maxLum)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float lw = Luminance(s);
    const float n = maxLum / avLum;
    const float d = log10(n + 1.0f);
    const float b = log(bias) / log(0.5f);
    const float y = lw / avLum;
    const float i = log(2.0f + 8.0f * pow(y / n, b));
    const float l = (log(1.0f + y) / i) / d;
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(s.xyz / lw * l, s.w));
}

__kernel void PhotoLinearToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float gamma,
                                           float exposureTime, float sensitivity, float fstop)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float k = 0.65f * exposureTime * sensitivity / (fstop * fstop) * 10.0f / pow(118.0f / 255.0f, gamma);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(s.xyz * k, s.w));
}

__kernel void PhotoToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float gamma,
                                     float exposureTime, float sensitivity, float fstop, float focalL, float vignette,
                                     float saturation, float lighten, float darken, uint ISO, uint useclampN,
                                     float4 whitepoint)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    // Vignetting over the source's size, centred on its middle pixel.
    const int2 size = GET_INPUT_SIZE(srcBuffer, dstBuffer);
    const float cx = (float)(size.x >> 1), cy = (float)(size.y >> 1);
    const float f = (fstop + 0.1f * (focalL - 1.0f)) / fstop;
    const float a2 = (cx * f) * (cx * f), b2 = (cy * f) * (cy * f);
    const float dx2 = (cx - coord.x) * (cx - coord.x), dy2 = (cy - coord.y) * (cy - coord.y);
    const float r2 = dx2 + dy2;
    // At the centre R is 0 and so is the darkening; the direction is moot.
    const float cos2 = r2 > 0.0f ? dx2 / r2 : 0.0f;
    const float r2max = b2 / (1.0f - (1.0f - b2 / a2) * cos2);
    const float v = 1.0f - clamp(r2 > 0.0f ? vignette / r2max * r2 : 0.0f, 0.0f, 1.0f);

    const float f2 = fstop * fstop;
    const float q = v * v * M_PI_F / 4.0f * 0.9f * f2 * f2 / ((1.0f + f2) * (1.0f + f2));
    const float h = q * exposureTime * sensitivity / f2;
#if USE_ISO
    const float scale = h * (float)ISO / 100.0f;
#else
    const float scale = h * 10.0f / pow(118.0f / 255.0f, gamma);
#endif
    const float4 w = (float4)(1.0f / whitepoint.x, 1.0f / whitepoint.y, 1.0f / whitepoint.z, 0.0f);
    float3 c = s.xyz * w.xyz / Luminance(w);

    const float t = 2.0f * saturation;
    c = (float3)((0.299f + 0.701f * t) * c.x + (0.587f - 0.587f * t) * c.y + (0.114f - 0.114f * t) * c.z,
                 (0.299f - 0.299f * t) * c.x + (0.587f + 0.413f * t) * c.y + (0.114f - 0.114f * t) * c.z,
                 (0.299f - 0.3f * t) * c.x + (0.587f - 0.588f * t) * c.y + (0.114f + 0.886f * t) * c.z);
#if USE_ISO
    c = ApplyGamma((float4)(c, 0.0f), gamma).xyz;
#endif
    c *= scale;
    c = c * (1.0f + c * lighten) / (1.0f + c);
    const float e = 2.0f * darken + 1.0f;
    const float i = sqrt(Luminance((float4)(c, 0.0f)));
    if (i < 1.0f)
        c = c * i + PowNonNegative(max(c, 0.0f), e) * (1.0f - i);
    if (useclampN != 0)
        c = max(c, 0.0f);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(c, s.w));
}

__kernel void ACESToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float exposure)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float4 p = s * exp2(exposure);
    const float3 o = clamp(AcesOutput(AcesCurve(AcesInput(p.xyz))), 0.0f, 1.0f);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(o, p.w));
}

__kernel void FilmicUnchartedToneMappingKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float A, float B,
                                               float C, float D, float E, float F, float W, float exposure,
                                               float gamma)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
#define FWX_UNCHARTED(x) (((x) * (A * (x) + C * B) + D * E) / ((x) * (A * (x) + B) + D * F) - E / F)
    const float4 x = s * exp2(exposure);
    float4 p = FWX_UNCHARTED(x);
    const float white = FWX_UNCHARTED(W);
#undef FWX_UNCHARTED
    p = ApplyGamma(p * (1.0f / white), gamma);
    p.w = s.w;
    // Bounded by the source: output pixels outside it are left as they are.
    const int2 bound = GET_INPUT_SIZE(srcBuffer, dstBuffer);
    if (coord.x < bound.x && coord.y < bound.y)
        WritePixel(dstBuffer, coord.x, coord.y, p);
}

// ---- Colour ----------------------------------------------------------------

__kernel void NormalizationKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    float4 p = fabs(s.w) > 0.0001f ? s / s.w : s;
    p.w = 1.0f;
    WritePixel(dstBuffer, coord.x, coord.y, p);
}

__kernel void GammaCorrectionKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float gamma)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    WritePixel(dstBuffer, coord.x, coord.y, ApplyGamma(s, gamma));
}

__kernel void ColorSpaceKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), ColorMatrix cRgb2Xyz,
                               ColorMatrix cXyz2Rgb)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float3 xyz = ApplyColorMatrix(&cRgb2Xyz, s.xyz);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(ApplyColorMatrix(&cXyz2Rgb, xyz), s.w));
}

__kernel void HueSaturationKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float saturation, float hue,
                                  float value)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float theta = hue * M_PI_F / 180.0f;
    const float u = cos(theta) * saturation, w = sin(theta) * saturation;
    const float3 c = s.xyz;
    const float3 o = (float3)(
        (0.299f + 0.701f * u + 0.168f * w) * c.x + (0.587f - 0.587f * u + 0.330f * w) * c.y +
            (0.114f - 0.114f * u - 0.497f * w) * c.z,
        (0.299f - 0.299f * u - 0.328f * w) * c.x + (0.587f + 0.413f * u + 0.035f * w) * c.y +
            (0.114f - 0.114f * u + 0.292f * w) * c.z,
        (0.299f - 0.3f * u + 1.25f * w) * c.x + (0.587f - 0.588f * u - 1.05f * w) * c.y +
            (0.114f + 0.886f * u - 0.203f * w) * c.z);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(o * value, 1.0f));
}

__kernel void PosterizeKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), uint levels)
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    const float4 s = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float l = (float)levels;
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(round(s.xyz * l) / l, s.w));
}

// Grey image of a shadow catcher: c = z / w shaded by 1 - x / y.
__kernel void ShadowCatcherKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    float4 v = convert_float4(ReadPixel(srcBuffer, coord.x, coord.y));
    const float eps = 1.0e-6f;
    v.w = max(eps, v.w);
    v.y = max(eps, v.y);
    const float a = v.x / v.y;
    const float c = v.z / v.w;
    const float grey = c * (1.0f - a);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(grey, grey, grey, 1.0f));
}

// ---- Neighbourhood filters -------------------------------------------------
// Each reads the work-group's block and an apron of its window's half-width
// into local memory (clamped at the borders), then returns outside the
// output.

#define FWX_NEIGHBOURHOOD(window, r, coord)                        \
    __local vec4 window[(BLOCK_SIZE + 2 * (r)) * (BLOCK_SIZE + 2 * (r))]; \
    FillLocalWindow(window, srcBuffer, r);                        \
    int2 coord;                                                   \
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer))
#define FWX_AT(window, r, i, j) convert_float4(LocalWindowAt(window, r, i, j))

static inline float4 fwxLaplace(__local vec4* window)
{
    float4 sum = (float4)(0.0f);
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            if (i != 0 || j != 0)
                sum += FWX_AT(window, 1, i, j);
    return sum - 8.0f * FWX_AT(window, 1, 0, 0);
}

__kernel void SobelOperatorKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    FWX_NEIGHBOURHOOD(window, 1, coord);
    const float4 dx = (FWX_AT(window, 1, -1, -1) - FWX_AT(window, 1, 1, -1)) +
                      2.0f * (FWX_AT(window, 1, -1, 0) - FWX_AT(window, 1, 1, 0)) +
                      (FWX_AT(window, 1, -1, 1) - FWX_AT(window, 1, 1, 1));
    const float4 dy = (FWX_AT(window, 1, -1, -1) - FWX_AT(window, 1, -1, 1)) +
                      2.0f * (FWX_AT(window, 1, 0, -1) - FWX_AT(window, 1, 0, 1)) +
                      (FWX_AT(window, 1, 1, -1) - FWX_AT(window, 1, 1, 1));
    const float lx = Luminance(dx), ly = Luminance(dy);
    const float g = sqrt(lx * lx + ly * ly);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(g, g, g, 1.0f));
}

__kernel void LaplaceKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    FWX_NEIGHBOURHOOD(window, 1, coord);
    const float4 l = fwxLaplace(window);
    const float v = Luminance(l);
    WritePixel(dstBuffer, coord.x, coord.y, (float4)(v, v, v, l.w));
}

__kernel void SharpenKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer), float sharpness)
{
    FWX_NEIGHBOURHOOD(window, 1, coord);
    WritePixel(dstBuffer, coord.x, coord.y, FWX_AT(window, 1, 0, 0) - sharpness * fwxLaplace(window));
}

// Over the diamond |i| + |j| <= 2: the minimum with DILATE_ERODE 1
// (erosion), else the maximum (dilation).
#ifndef DILATE_ERODE
#define DILATE_ERODE 0
#endif
__kernel void DilateErodeKernel(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    FWX_NEIGHBOURHOOD(window, 2, coord);
    float4 v = FWX_AT(window, 2, 0, 0);
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            if (abs(i) + abs(j) > 2)
                continue;
#if DILATE_ERODE == 1
            v = fmin(v, FWX_AT(window, 2, i, j));
#else
            v = fmax(v, FWX_AT(window, 2, i, j));
#endif
        }
    WritePixel(dstBuffer, coord.x, coord.y, v);
}
