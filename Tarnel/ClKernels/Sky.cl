#ifndef TARNEL_CLKERNELS_SKY_CL
#define TARNEL_CLKERNELS_SKY_CL

// The analytic daylight sky on the device, read from its record in the light
// data (the host's SkyLightRecord: inverse rotation, sun direction, scale,
// turbidity, albedo, average, then the cooked model state). Radiance comes
// from the model shared with the host (SkyModelRadiance.h); directions are
// drawn cosine-weighted about the shading normal.

#define SKY_INVERSE_ROTATION 0
#define SKY_SUN_DIRECTION 16
#define SKY_SCALE 32
#define SKY_STATE_CONFIGS 48
#define SKY_STATE_RADIANCES (48 + 11 * 9 * 4)

// Radiance from direction d: the model's RGB radiance times the scale.
static inline float4 Sky_getRadiance(__global const char* sky, float4 d)
{
    float4 inv = lt_loadF4(sky, SKY_INVERSE_ROTATION);
    float4 m = inv.w != 1.f ? lt_qtRotate(inv, d) : d;
    float4 sun = lt_loadF4(sky, SKY_SUN_DIRECTION);
    float theta = acos(clamp(m.y, -1.f, 1.f));
    float gamma = acos(clamp(lt_dot3(m, sun), -1.f, 1.f));
    float rgb[3];
    for (int ch = 0; ch < 3; ++ch)
    {
        float c[9];
        for (int k = 0; k < 9; ++k) c[k] = lt_loadF(sky, SKY_STATE_CONFIGS + (ch * 9 + k) * 4);
        rgb[ch] = skyModelRadiance(c, lt_loadF(sky, SKY_STATE_RADIANCES + ch * 4), theta, gamma);
    }
    float s = lt_loadF(sky, SKY_SCALE);
    return (float4)(rgb[0] * s, rgb[1] * s, rgb[2] * s, 0.f);
}

// Density of sampling direction d about the normal n.
static inline float Sky_getPdf(float4 n, float4 d) { return lt_cosineHemispherePdf(n, d); }

// Samples a unit direction (in *d) about n with two uniform numbers; returns
// the radiance from it and its density in *pdf.
static inline float4 Sky_sample(__global const char* sky, float4 n, float2 u, float4* d, float* pdf)
{
    float4 dir = lt_sampleCosineHemisphere(n, u);
    *pdf = Sky_getPdf(n, dir);
    *d = dir;
    return Sky_getRadiance(sky, dir);
}

#endif
