/*
 * Converts between directions, texture coordinates and texels for the samplers, and reads the
 * light through them. dirToCrd and crdToDir are inverses of each other and must change together,
 * since densities computed from one are used with directions from the other. A missing light or
 * texture turns into a zero size or black here.
 */
#include "Integrator/IntegratorCpu/EnvLightSamplerBase.h"

#include "Core/EnvLight.h"
#include "Material/Texture/TextureBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace TarnelNext
{
namespace
{
constexpr float kEnvPi = 3.14159265358979f;
constexpr float kEnvThird = 0.33333334f;
} // namespace

const TextureBase* EnvLightSamplerBase::getTexture() const { return m_light ? m_light->getTexture() : nullptr; }

float4 EnvLightSamplerBase::getIntensity() const
{
    return m_light ? m_light->getIntensity() : float4{0.f, 0.f, 0.f, 0.f};
}

int2 EnvLightSamplerBase::getRes() const
{
    const TextureBase* t = getTexture();
    if (!t) return int2{0, 0};
    const int2 r = t->getRes();
    // A size with either side not positive becomes (0, 0), so callers need to test res.x alone.
    return r.x > 0 && r.y > 0 ? r : int2{0, 0};
}

float2 EnvLightSamplerBase::dirToCrd(const float4& d)
{
    // atan2 keeps the polar angle exact near the poles, where acos(d.y)
    // loses it.
    const float theta = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y);
    float phi = std::atan2(d.x, d.z);
    // atan2 gives (-pi, pi]; the wrap takes d = (-1, 0, 0) from -pi/2 to 3 pi/2, hence u = 0.75.
    if (phi < 0.f) phi += 2.f * kEnvPi;
    return float2{std::clamp(phi / (2.f * kEnvPi), 0.f, 1.f), std::clamp(1.f - theta / kEnvPi, 0.f, 1.f)};
}

float4 EnvLightSamplerBase::crdToDir(float2 crd)
{
    const float theta = (1.f - crd.y) * kEnvPi, phi = crd.x * 2.f * kEnvPi;
    const float st = std::sin(theta);
    return float4{st * std::sin(phi), std::cos(theta), st * std::cos(phi), 0.f};
}

int2 EnvLightSamplerBase::crdToTexel(float2 crd, int2 res)
{
    // A coordinate of exactly 1 would give texel W, one past the end, so it is held to W - 1.
    return int2{std::clamp(int(crd.x * float(res.x)), 0, std::max(res.x - 1, 0)),
                std::clamp(int(crd.y * float(res.y)), 0, std::max(res.y - 1, 0))};
}

float EnvLightSamplerBase::sinTheta(const float4& d)
{
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return len > 0.f ? std::sqrt(d.x * d.x + d.z * d.z) / len : 0.f;
}

float EnvLightSamplerBase::jacobian(float sinTheta)
{
    // The lower limit keeps 1 / jacobian finite at the poles, where sin theta is 0.
    return 2.f * kEnvPi * kEnvPi * std::clamp(sinTheta, FLT_EPSILON, 1.f);
}

float EnvLightSamplerBase::weight(const float4& t) { return t.x * kEnvThird + t.y * kEnvThird + t.z * kEnvThird; }

float4 EnvLightSamplerBase::texel(int x, int y) const
{
    const TextureBase* t = getTexture();
    if (!t) return float4{0.f, 0.f, 0.f, 0.f};
    return t->get(x, y, 0) * getIntensity();
}

float4 EnvLightSamplerBase::evaluate(const float4& d) const
{
    const int2 res = getRes();
    if (res.x == 0) return float4{0.f, 0.f, 0.f, 0.f};
    const int2 xy = crdToTexel(dirToCrd(d), res);
    return texel(xy.x, xy.y);
}
} // namespace TarnelNext
