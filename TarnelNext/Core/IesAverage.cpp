/*
 * Estimates the mean of a profile image by Monte Carlo: each random direction is folded into the
 * upper hemisphere, turned into a column and a row, and its texel added with equal weight.
 */
#include "Core/IesAverage.h"

#include "Material/Texture/TextureBase.h"

#include <Math/VectorMath.h>
#include <Sampling/RandomNumberCmj.h>

#include <algorithm>
#include <cmath>

namespace TarnelNext
{
Tarnel::float4 iesAverage(const TextureBase& texture, Tarnel::uint2 seed, uint32_t n)
{
    constexpr float kPi = 3.1415927f;
    const Tarnel::int2 res = texture.getRes();
    if (res.x <= 0 || res.y <= 0) return {1.f, 1.f, 1.f, 1.f};
    n = std::clamp<uint32_t>(n, 1u, Tarnel::RandomNumberCmj::s_maxStrata);
    Tarnel::RandomNumberCmj rng(seed, n);
    Tarnel::float4 sum = {0.f, 0.f, 0.f, 0.f};
    const uint32_t count = n * n;
    for (uint32_t k = 0; k < count; ++k)
    {
        const Tarnel::float2 u = rng.draw2d();
        // The cosine of t equals 1 - 2 * u.x, which is uniform over -1 to 1, so the sum needs no
        // sine weight; u.x = 0.5 gives t = pi / 2.
        const float t = 2.f * std::acos(std::sqrt(1.f - u.x));
        const float p = 2.f * kPi * u.y;
        Tarnel::float4 d = {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t), 0.f};
        if (d.y < 0.f) d = -d;
        const float theta = std::acos(std::clamp(d.y, -1.f, 1.f));
        float phi = std::atan2(d.x, d.z);
        if (phi < 0.f) phi += 2.f * kPi;
        const int column = std::clamp(static_cast<int>(phi / (2.f * kPi) * static_cast<float>(res.x)), 0, res.x - 1);
        // After the fold theta is at most pi / 2: with 180 rows the horizon reads row 90, and the
        // pole computes 180, clamped to 179.
        const int row = std::clamp(static_cast<int>((1.f - theta / kPi) * static_cast<float>(res.y)), 0, res.y - 1);
        sum += texture.get(column, row, 0);
    }
    return sum / static_cast<float>(count);
}
} // namespace TarnelNext
