#line 2 "s_MatXFuncs.cl"
// s_MatXFuncs: the functions behind the MaterialX closures and utility nodes:
// dielectric, conductor and generalised Schlick Fresnel terms, the
// artist-friendly conductor parameters, roughness with anisotropy, colour
// conversions, remapping and rotation about an axis. The device build takes
// the library's own arc cosine, arc tangent and square root (negative
// arguments of the square root count as 0); the host the standard ones.
#ifndef TNN_S_MATX_FUNCS_CL
#define TNN_S_MATX_FUNCS_CL

#define MATX_PI 3.1415927f

#ifdef CPU_IMPLEMENTATION
#define MATX_SQRT(x) sqrt(x)
#else
#define MATX_SQRT(x) tnSqrt(x)
#endif

// input rotated by `amount` degrees about `axis`; an axis of (1, 1, 1) is an
// unconnected input and stands for the default axis (0, 1, 0).
TN_INLINE float4 rotate3d(float4 input, float amount, float4 axis)
{
    const float angle = amount / 180.f * MATX_PI;
    if (axis.x == 1.f && axis.y == 1.f && axis.z == 1.f) axis = make_float4(0.f, 1.f, 0.f, 0.f);
    return qtRotate(qtSet(axis, angle), input);
}

TN_INLINE float remap(float input, float inLow, float inHigh, float outLow, float outHigh)
{
    return lerp(outLow, outHigh, (input - inLow) / (inHigh - inLow));
}

// Luminance in x, y and z; coefficients of (1, 1, 1, 1) are an unconnected
// input and stand for the default (ACEScg) luma.
TN_INLINE float4 rgb2luminance(float4 rgb, float4 lumaCoeffs)
{
    if (lumaCoeffs.x == 1.f && lumaCoeffs.y == 1.f && lumaCoeffs.z == 1.f && lumaCoeffs.w == 1.f)
        lumaCoeffs = make_float4(0.272287f, 0.6740818f, 0.0536895f, 0.f);
    const float l = dot3F4(lumaCoeffs, rgb);
    return make_float4(l, l, l, rgb.w);
}

// Hue in [0, 1), saturation, value; w copied.
TN_INLINE float4 rgb2hsv(float4 rgb)
{
    const float mn = fmin(rgb.x, fmin(rgb.y, rgb.z));
    const float mx = fmax(rgb.x, fmax(rgb.y, rgb.z));
    const float delta = mx - mn;
    float h = 0.f, s = 0.f;
    if (!(delta < 0.00001f) && !(mx <= 0.f))
    {
        s = delta / mx;
        if (rgb.x >= mx)
            h = 6.f + (rgb.y - rgb.z) / delta;
        else if (rgb.y >= mx)
            h = 2.f + (rgb.z - rgb.x) / delta;
        else if (rgb.z >= mx)
            h = 4.f + (rgb.x - rgb.y) / delta;
        h = fmod(h, 6.f) / 6.f;
    }
    return make_float4(h, s, mx, rgb.w);
}

// A hue of 1 or more reads as 0; a negative hue (or NaN) matches no sector
// and gives black.
TN_INLINE float4 hsv2rgb(float4 hsv)
{
    const float v = hsv.z, s = hsv.y;
    if (s <= 0.f) return make_float4(v, v, v, hsv.w);
    float hh = 360.f * hsv.x;
    if (hh >= 360.f) hh = 0.f;
    hh = hh / 60.f;
    const float fi = fmod(floor(hh), 6.f);
    if (!(fi >= 0.f)) return make_float4(0.f, 0.f, 0.f, hsv.w);
    const int i = (int)fi;
    const float f = hh - (float)i;
    const float p = v * (1.f - s);
    const float q = v * (1.f - s * f);
    const float t = v * (1.f - s * (1.f - f));
    switch (i)
    {
    case 0: return make_float4(v, t, p, hsv.w);
    case 1: return make_float4(q, v, p, hsv.w);
    case 2: return make_float4(p, v, t, hsv.w);
    case 3: return make_float4(p, q, v, hsv.w);
    case 4: return make_float4(t, p, v, hsv.w);
    case 5: return make_float4(v, p, q, hsv.w);
    default: return make_float4(0.f, 0.f, 0.f, hsv.w);
    }
}

// Exact Fresnel reflectance of a dielectric of relative index ior.
TN_INLINE float mx_fresnel_dielectric(float cosTheta, float ior)
{
    if (cosTheta < 0.f || ior == 0.f) return 1.f;
    const float g2 = ior * ior + cosTheta * cosTheta - 1.f;
    if (g2 < 0.f) return 1.f;
    const float g = MATX_SQRT(g2);
    const float a = (g - cosTheta) / (g + cosTheta);
    const float b = ((g + cosTheta) * cosTheta - 1.f) / ((g - cosTheta) * cosTheta + 1.f);
    return 0.5f * a * a * (1.f + b * b);
}

// Fresnel reflectance of a conductor of complex index n + ik, per channel.
TN_INLINE float4 mx_fresnel_conductor(float cosTheta, float4 n, float4 k)
{
    const float c = cosTheta;
    const float4 c2 = make_float4(c * c, c * c, c * c, c * c);
    const float4 one = make_float4(1.f, 1.f, 1.f, 1.f);
    const float4 nk2 = n * n + k * k;
    const float4 cn2 = n * (2.f * c);
    const float4 rs = (nk2 + c2 - cn2) * (one / (nk2 + c2 + cn2));
    const float4 rp = (nk2 * c2 + one - cn2) * (one / (nk2 * c2 + one + cn2));
    return (rs + rp) * 0.5f;
}

TN_INLINE float4 mx_fresnel_schlick(float cosTheta, float4 f0, float4 f90, float exponent)
{
    const float x = clamp(1.f - cosTheta, 0.f, 1.f);
    return lerpF4(f0, f90, pow(x, exponent));
}

// (alpha along u, alpha along v, squared roughness, 0); z marks the value for
// mx_adjust_roughness.
TN_INLINE float4 roughnessAnisotropy(float roughness, float anisotropy)
{
    const float r2 = clamp(roughness * roughness, FLT_EPSILON, 1.f);
    const float aspect = MATX_SQRT(1.f - clamp(anisotropy, 0.f, 0.98f));
    return make_float4(fmin(r2 / aspect, 1.f), r2 * aspect, r2, 0.f);
}

// Reflectivity and edge colour to a conductor's complex index (the
// artist-friendly metallic Fresnel mapping), per channel x, y, z.
TN_INLINE void artistic2complexIor(float4 reflectivity, float4 edge_color, float4* iorOut, float4* extinctionOut)
{
    float rr[3] = {reflectivity.x, reflectivity.y, reflectivity.z};
    float ee[3] = {edge_color.x, edge_color.y, edge_color.z};
    float eta[3], kappa[3];
    for (int c = 0; c < 3; c++)
    {
        const float r = clamp(rr[c], 0.f, 0.99f);
        const float sr = MATX_SQRT(r);
        const float nMin = (1.f - r) * (1.f / (1.f + r));
        const float nMax = (1.f + sr) * (1.f / (1.f - sr));
        const float n = nMax * (1.f - ee[c]) + nMin * ee[c];
        const float k2 = ((n + 1.f) * (n + 1.f) * r - (n - 1.f) * (n - 1.f)) * (1.f / (1.f - r));
        eta[c] = n;
        kappa[c] = MATX_SQRT(fmax(0.f, k2));
    }
    *iorOut = make_float4(eta[0], eta[1], eta[2], 0.f);
    *extinctionOut = make_float4(kappa[0], kappa[1], kappa[2], 0.f);
}

#endif
