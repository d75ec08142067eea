/*
 * Turns named parameter values into member fields through a table of setters, and computes the
 * per-image factors of the tone mapping operators. The CPU and GPU tone mappers both take their
 * factors from here, so the two agree on the formulas and on the fallback of 1 for an image
 * without a usable statistic.
 */
#include "PostEffect/ToneMappingBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tarnel
{
namespace
{
using Base = ToneMappingBase;

void setType(Base& b, float v) { b.m_type = ToneMapping::truncateToInt(v); }
void setLinearScale(Base& b, float v) { b.m_linear.scale = v; }
void setSensitivity(Base& b, float v) { b.m_photolinear.sensitivity = v; }
void setPhotoExposure(Base& b, float v) { b.m_photolinear.exposure = v; }
void setFstop(Base& b, float v) { b.m_photolinear.fstop = v; }
void setPrescale(Base& b, float v) { b.m_reinhard02.prescale = v; }
void setPostscale(Base& b, float v) { b.m_reinhard02.postscale = v; }
void setBurn(Base& b, float v) { b.m_reinhard02.burn = v; }
// Written so that NaN fails both comparisons and is stored as 0, which a plain clamp would not
// ensure.
void setIntensity(Base& b, float v) { b.m_exponential.intensity = v >= 1.f ? 1.f : (v > 0.f ? v : 0.f); }
void setExpExposure(Base& b, float v) { b.m_exponential.exposure = v; }

struct Setter
{
    const char* name;
    void (*apply)(Base&, float);
};
// A new parameter needs a setter and a row here; the lookup compares whole names and stops at the
// first match.
constexpr Setter kSetters[] = {
    {"tonemapping.type", setType},
    {"tonemapping.linear.scale", setLinearScale},
    {"tonemapping.photolinear.sensitivity", setSensitivity},
    {"tonemapping.photolinear.exposure", setPhotoExposure},
    {"tonemapping.photolinear.fstop", setFstop},
    {"tonemapping.reinhard02.prescale", setPrescale},
    {"tonemapping.reinhard02.postscale", setPostscale},
    {"tonemapping.reinhard02.burn", setBurn},
    {"tonemapping.exponential.intensity", setIntensity},
    {"tonemapping.exponential.exposure", setExpExposure},
};
} // namespace

void ToneMappingBase::set(const char* name, float* value)
{
    if (!name || !value) return;
    for (const Setter& s : kSetters)
        if (std::strcmp(name, s.name) == 0)
        {
            s.apply(*this, *value);
            return;
        }
}

namespace ToneMapping
{
float photolinearScale(const ToneMappingBase::PhotolinearParams& p, float gamma)
{
    if (p.fstop == 0.f) return 1.f;
    // The defaults with gamma 1 give 0.001 * 0.65 * 100 / 7.84 * 10 / 0.4627, about 0.179.
    return (p.exposure * 0.65f * p.sensitivity / (p.fstop * p.fstop)) * 10.f / std::pow(kMiddleGrey, gamma);
}

float autoLinearScale(float yAverage, float gamma)
{
    // With gamma 1 an average of 0.5 gives 0.4627 * 1.25 / 0.5, about 1.157; a darker image gets a
    // larger factor.
    return yAverage > 0.f ? std::pow(kMiddleGrey, gamma) * 1.25f / yAverage : 1.f;
}

float maxWhiteScale(float maxR, float maxG, float maxB)
{
    const float m = std::max(maxR, std::max(maxG, maxB));
    return m > 0.f ? 1.f / m : 1.f;
}

Reinhard02 reinhard02(const ToneMappingBase::Reinhard02Params& p, float yAverage)
{
    // The defaults give w = 0.375 and invYw2 of about 7.11; an average of 0.5 then gives pScale =
    // 0.12 / 0.5 = 0.24.
    const float w = p.prescale * 0.1f * p.burn;
    Reinhard02 r;
    r.invYw2 = 1.f / (w * w);
    // The negated test also takes a NaN average as identity, which a test for <= 0 would miss.
    r.identity = !(yAverage > 0.f);
    r.pScale = r.identity ? 1.f : p.prescale * p.postscale * 0.1f / yAverage;
    return r;
}
} // namespace ToneMapping
} // namespace Tarnel
