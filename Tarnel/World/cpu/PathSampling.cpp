#include "World/cpu/PathSampling.h"

namespace Tarnel
{
float4 getRandomHemiSphericalCosWeighted(const float4& n, RandomNumberGenBase* generator)
{
    const float4 a = std::fabs(n.x) > 0.0001f ? float4{0.f, 1.f, 0.f, 0.f} : float4{1.f, 0.f, 0.f, 0.f};
    float4 t = cross3(a, n);
    float4 b = cross3(n, t);
    const float lt = length3(t), lb = length3(b);
    if (lt != 0.f) t = t * (1.f / lt);
    if (lb != 0.f) b = b * (1.f / lb);

    const float2 u = generator->draw2d();
    const float r = std::sqrt(u.x);
    const float phi = 2.f * 3.14159265358979f * u.y;
    const float x = r * std::cos(phi), y = r * std::sin(phi);
    // std::fmax(0, z2) as the C library gives it (a NaN gives 0, -0 stays),
    // without the library call.
    const float z2 = 1.f - x * x - y * y;
    const float z = std::sqrt(z2 >= 0.f ? z2 : 0.f);
    float4 d = t * x + b * y + n * z;
    const float ld = length3(d);
    if (ld != 0.f) d = d * (1.f / ld);
    return d;
}
} // namespace Tarnel
