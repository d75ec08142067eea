#include "World/cpu/PathSampling.h"

#include "Sampling/TurnSinCos.h"

namespace Tarnel
{
float4 getRandomHemiSphericalCosWeighted(const float4& n, RandomNumberGenBase* generator)
{
    // The tangent t = a x n for the reference axis a (y, or x when n is
    // nearly perpendicular to x), written out: the zero and unit entries of a
    // leave one product or none per component.
    const bool aboutY = std::fabs(n.x) > 0.0001f;
    float tx = aboutY ? n.z : 0.f;
    float ty = aboutY ? 0.f : -n.z;
    float tz = aboutY ? -n.x : n.y;
    const float lt = std::sqrt(tx * tx + ty * ty + tz * tz);
    if (lt != 0.f)
    {
        const float s = 1.f / lt;
        tx *= s, ty *= s, tz *= s;
    }
    // n and t are unit and perpendicular, so b = n x t is unit to rounding:
    // it needs no normalisation of its own (the result is normalised below).
    const float bx = n.y * tz - n.z * ty;
    const float by = n.z * tx - n.x * tz;
    const float bz = n.x * ty - n.y * tx;

    const float2 u = generator->draw2d();
    const float r = std::sqrt(u.x);
    const float2 sc = turnSinCos(u.y);
    const float x = r * sc.y, y = r * sc.x;
    // x^2 + y^2 = u.x up to rounding; a draw of 1 gives z = 0.
    const float z2 = 1.f - u.x;
    const float z = std::sqrt(z2 > 0.f ? z2 : 0.f);
    const float dx = tx * x + bx * y + n.x * z;
    const float dy = ty * x + by * y + n.y * z;
    const float dz = tz * x + bz * y + n.z * z;
    const float dw = n.w * z;
    const float ld = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float s = ld != 0.f ? 1.f / ld : 1.f;
    return {dx * s, dy * s, dz * s, dw * s};
}
} // namespace Tarnel
