#ifndef TARNEL_CLKERNELS_RAYTRACEWORLDGPUKERNELS_FUNCS_H
#define TARNEL_CLKERNELS_RAYTRACEWORLDGPUKERNELS_FUNCS_H

// Small helpers shared by the path tracer's stage kernels: an orthonormal
// basis around a normal, cosine-weighted hemisphere sampling, and opening /
// closing a ray's random sequence (the state lives in the ray's shading
// data; a kernel opens it, draws, and writes it back when it is done). One
// text for both builds, after Random.h and GpuData.h.
#ifndef __OPENCL_VERSION__
#include "ClKernels/ClCompat.h"
#include "ClKernels/GpuData.h"
#include "ClKernels/Random.h"
#endif

#define FUNCS_PI 3.14159265358979323846f

TARNEL_NS_BEGIN
GM_NS_BEGIN

GM_FUNC float Funcs_dot3(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
GM_FUNC float4 Funcs_cross3(float4 a, float4 b)
{
    return make_float4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f);
}
// a / |a| on xyz, w = 0; a zero vector stays zero.
GM_FUNC float4 Funcs_normalize3(float4 a)
{
    const float len = sqrt(Funcs_dot3(a, a));
    return len > 0.f ? make_float4(a.x / len, a.y / len, a.z / len, 0.f) : make_float4(0.f, 0.f, 0.f, 0.f);
}

// Two unit vectors t, b with (t, b, n) a right-handed orthonormal basis
// (n unit). Continuous except where n.z = -1 (the branch-free construction
// of Duff et al.).
GM_FUNC void Funcs_orthonormalBasis(float4 n, float4* t, float4* b)
{
    const float sign = n.z >= 0.f ? 1.f : -1.f;
    const float a = -1.f / (sign + n.z);
    const float c = n.x * n.y * a;
    *t = make_float4(1.f + sign * n.x * n.x * a, sign * c, -sign * n.x, 0.f);
    *b = make_float4(c, sign + n.y * n.y * a, -n.y, 0.f);
}

// A direction of the hemisphere around unit n with density cos / pi, from
// two uniform numbers in [0, 1); w = that density.
GM_FUNC float4 Funcs_sampleCosine(float4 n, float u0, float u1)
{
    const float r = sqrt(u0);
    const float phi = 2.f * FUNCS_PI * u1;
    const float x = r * cos(phi), y = r * sin(phi);
    const float z = sqrt(fmax(0.f, 1.f - u0));
    float4 t, b;
    Funcs_orthonormalBasis(n, &t, &b);
    return make_float4(t.x * x + b.x * y + n.x * z, t.y * x + b.y * y + n.y * z, t.z * x + b.z * y + n.z * z,
                       z / FUNCS_PI);
}

// The random sequence of ray i: opened from the seed in its shading data,
// closed by writing the advanced seed back.
GM_FUNC RandomState Funcs_openRandom(SOA_GLOBAL char* shadingData, uint32_t i, RAND_GLOBAL const uint2* seeds,
                                     uint4 randParam)
{
    return randomOpen(*GpuData_randomSeedPtr(shadingData, i), seeds, randParam);
}
GM_FUNC void Funcs_closeRandom(SOA_GLOBAL char* shadingData, uint32_t i, const RandomState* r)
{
    *GpuData_randomSeedPtr(shadingData, i) = randomSeed(r);
}

GM_NS_END
TARNEL_NS_END

#endif
