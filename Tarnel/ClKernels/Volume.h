#ifndef TARNEL_CLKERNELS_VOLUME_H
#define TARNEL_CLKERNELS_VOLUME_H

// Homogeneous participating media along path segments, shared by the host
// and device builds.
//
//   Volume_Scatter      free-flight sampling over a segment: one colour
//                       channel picked per segment, the weight taken over the
//                       three channels' mixture so that the estimate follows
//                       Beer-Lambert in every channel (the CPU world's rule)
//   Volume_Attenuation  transmittance of a segment
//   Volume_Evaluate     Henyey-Greenstein phase function at a scattering point
//   Volume_Sample       a direction from it (value and pdf alike)
//
// Directions: v points back along the incoming ray (the reversed ray
// direction), l and the sampled direction point away from the scattering
// point.

#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "ClKernels/Random.h"
#endif

TARNEL_NS_BEGIN
GM_NS_BEGIN

#define VOLUME_INV_4PI 0.07957747f
#define VOLUME_TWO_PI 6.28318531f
#define VOLUME_MAX_G 0.999f

// Outcome of one medium segment.
typedef struct
{
    float4 m_transmittance; // path weight of the segment, w 1
    float4 m_emission;      // emission of the medium, w 0
    float m_distance;       // > 0: the scattering distance; -1: no scattering
    float m_pad[3];
} VolumeScatterResult;

GM_FUNC float Volume_lane(float4 v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); }

GM_FUNC float4 Volume_sigmaT(float4 sigmaS, float4 sigmaA)
{
    return make_float4(sigmaS.x + sigmaA.x, sigmaS.y + sigmaA.y, sigmaS.z + sigmaA.z, 0.f);
}

GM_FUNC float4 Volume_transmittanceT(float4 sigmaT, float d)
{
    return make_float4(exp(-d * sigmaT.x), exp(-d * sigmaT.y), exp(-d * sigmaT.z), 1.f);
}

// Transmittance over distance d, w 1.
GM_FUNC float4 Volume_Attenuation(float4 sigmaS, float4 sigmaA, float d)
{
    return Volume_transmittanceT(Volume_sigmaT(sigmaS, sigmaA), d);
}

// The channel a number in [0, 1) picks.
GM_FUNC int Volume_channel(float u)
{
    const int c = (int)(3.f * u);
    return c > 2 ? 2 : c;
}

// Whether a segment samples a distance: the medium scatters at all, the
// picked channel extinguishes, and a medium that scatters once per visit has
// not scattered on this one yet. A purely absorbing medium never scatters and
// weights the whole segment by its transmittance.
GM_FUNC int Volume_samplesDistance(float4 sigmaS, float4 sigmaT, int channel, int scatteredBefore, int singleScatter)
{
    const int scatters = sigmaS.x > 0.f || sigmaS.y > 0.f || sigmaS.z > 0.f;
    return scatters && Volume_lane(sigmaT, channel) > 0.f && !(scatteredBefore && singleScatter);
}

// One segment of length segment through the medium with the two numbers the
// sampling consumes (uDistance is read only when a distance is sampled).
GM_FUNC VolumeScatterResult Volume_ScatterU(float4 sigmaS, float4 sigmaA, float4 emission, float segment,
                                            int scatteredBefore, int singleScatter, float uChannel, float uDistance)
{
    VolumeScatterResult r;
    const float4 sigmaT = Volume_sigmaT(sigmaS, sigmaA);
    const int channel = Volume_channel(uChannel);
    r.m_emission = make_float4(fmax(emission.x, 0.f), fmax(emission.y, 0.f), fmax(emission.z, 0.f), 0.f);
    r.m_distance = -1.f;
    r.m_transmittance = make_float4(1.f, 1.f, 1.f, 1.f);
    r.m_pad[0] = r.m_pad[1] = r.m_pad[2] = 0.f;
    if (Volume_samplesDistance(sigmaS, sigmaT, channel, scatteredBefore, singleScatter))
    {
        float d = -log(1.f - uDistance) / Volume_lane(sigmaT, channel);
        if (!(d <= FLT_MAX)) d = 0.f;
        const int scatter = d < segment;
        const float dist = scatter ? d : segment;
        // Density of this outcome under the mixture of the three channels.
        float p = 0.f;
        for (int c = 0; c < 3; ++c)
        {
            const float s = Volume_lane(sigmaT, c);
            p += exp(-dist * s) * (scatter ? s : 1.f);
        }
        p /= 3.f;
        const float4 t = Volume_transmittanceT(sigmaT, dist);
        const float4 f = scatter ? sigmaS : make_float4(1.f, 1.f, 1.f, 0.f);
        r.m_transmittance = make_float4(f.x * t.x / p, f.y * t.y / p, f.z * t.z / p, 1.f);
        // A scattering point at the very origin still scatters.
        if (scatter) r.m_distance = fmax(dist, FLT_MIN);
        return r;
    }
    if (sigmaT.x != 0.f || sigmaT.y != 0.f || sigmaT.z != 0.f) r.m_transmittance = Volume_transmittanceT(sigmaT, segment);
    return r;
}

// The same, drawing the channel and, when needed, the distance from r.
GM_FUNC VolumeScatterResult Volume_Scatter(float4 sigmaS, float4 sigmaA, float4 emission, float segment,
                                           int scatteredBefore, int singleScatter, RandomState* rng)
{
    const float uChannel = getRandom(rng);
    const int samples =
        Volume_samplesDistance(sigmaS, Volume_sigmaT(sigmaS, sigmaA), Volume_channel(uChannel), scatteredBefore,
                               singleScatter);
    const float uDistance = samples ? getRandom(rng) : 0.f;
    return Volume_ScatterU(sigmaS, sigmaA, emission, segment, scatteredBefore, singleScatter, uChannel, uDistance);
}

GM_FUNC float Volume_clampG(float g)
{
    if (g > VOLUME_MAX_G) return VOLUME_MAX_G;
    if (!(g > -VOLUME_MAX_G)) return -VOLUME_MAX_G;
    return g;
}

GM_FUNC float Volume_hg(float g, float cosToward)
{
    const float a = 1.f + g * g - 2.f * g * cosToward;
    return (1.f - g * g) * VOLUME_INV_4PI / (a * sqrt(a));
}

// Phase function for light leaving along l of a ray that arrived from v:
// (p, p, p, p), the value with its pdf in w.
GM_FUNC float4 Volume_Evaluate(float g, float4 v, float4 l)
{
    const float p = Volume_hg(Volume_clampG(g), -(v.x * l.x + v.y * l.y + v.z * l.z));
    return make_float4(p, p, p, p);
}

// A direction from the phase function for a ray that arrived from v, from
// the numbers u; returns (p, p, p, p) like Volume_Evaluate.
GM_FUNC float4 Volume_Sample(float g, float4 v, float2 u, float4* direction)
{
    g = Volume_clampG(g);
    const float4 w = make_float4(-v.x, -v.y, -v.z, 0.f);
    float cosTheta;
    if (fabs(g) < 1e-6f)
        cosTheta = 1.f - 2.f * u.x;
    else
    {
        const float s = (1.f - g * g) / (1.f - g + 2.f * g * u.x);
        cosTheta = (1.f + g * g - s * s) / (2.f * g);
    }
    float sinTheta = 0.f;
    if (cosTheta > 1.f)
        cosTheta = 1.f;
    else if (cosTheta <= -1.f)
        cosTheta = -1.f;
    else
        sinTheta = sqrt(1.f - cosTheta * cosTheta);
    const float phi = VOLUME_TWO_PI * u.y;
    float4 t;
    if (fabs(w.y) < fabs(w.x))
    {
        const float n = 1.f / sqrt(w.x * w.x + w.z * w.z);
        t = make_float4(w.z * n, 0.f, -w.x * n, 0.f);
    }
    else
    {
        const float n = 1.f / sqrt(w.y * w.y + w.z * w.z);
        t = make_float4(0.f, w.z * n, -w.y * n, 0.f);
    }
    // b = t x w
    const float4 b = make_float4(t.y * w.z - t.z * w.y, t.z * w.x - t.x * w.z, t.x * w.y - t.y * w.x, 0.f);
    const float a = sinTheta * sin(phi), c = sinTheta * cos(phi);
    *direction = make_float4(a * t.x + c * b.x + cosTheta * w.x, a * t.y + c * b.y + cosTheta * w.y,
                             a * t.z + c * b.z + cosTheta * w.z, 0.f);
    const float p = Volume_hg(g, direction->x * w.x + direction->y * w.y + direction->z * w.z);
    return make_float4(p, p, p, p);
}

GM_NS_END
TARNEL_NS_END

#endif
