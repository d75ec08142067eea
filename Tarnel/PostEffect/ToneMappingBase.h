#pragma once

// Tarnel::ToneMappingBase: the operator choice and parameters shared by the
// CPU and GPU tone mappers, which turn an accumulation frame buffer (sums in
// x, y, z, weight in w) into displayable colour in one step: divide by the
// weight, then scale the colour by one of seven operators.
//
// ToneMapping:: holds the host form of the per-pixel maths and the factor
// constants; the GPU tone mapper's kernels compute the same per pixel.
#include "PostEffect/PostEffectBase.h"

#include <cstdint>

#include "Math/Truncate.h"

namespace Tarnel
{
class ToneMappingBase : public PostEffectBase
{
public:
    TN_DECLARE_ALLOCATOR(ToneMappingBase)

    enum Operator : int32_t
    {
        TONEMAP_NONE = 0,
        TONEMAP_LINEAR = 1,
        TONEMAP_PHOTOLINEAR = 2,
        TONEMAP_AUTOLINEAR = 3,
        TONEMAP_MAXWHITE = 4,
        TONEMAP_REINHARD02 = 5,
        TONEMAP_EXPONENTIAL = 6,
    };
    static bool isOperator(int32_t type) { return type >= TONEMAP_NONE && type <= TONEMAP_EXPONENTIAL; }
    // Operators whose factor needs a statistic of the whole image.
    static bool needsStatistic(int32_t type)
    {
        return type == TONEMAP_AUTOLINEAR || type == TONEMAP_MAXWHITE || type == TONEMAP_REINHARD02;
    }

    struct LinearParams
    {
        float scale = 1.f;
    };
    struct PhotolinearParams
    {
        float sensitivity = 100.f;
        float exposure = 0.001f;
        float fstop = 2.8f;
    };
    struct Reinhard02Params
    {
        float prescale = 1.f;
        float postscale = 1.2f;
        float burn = 3.75f;
    };
    struct ExponentialParams
    {
        float intensity = 1.f;
        float exposure = 0.f;
    };

    // The parameters by their "tonemapping.*" names; unknown names and a null
    // value change nothing. The type is truncated toward zero, the
    // exponential intensity clamped to [0, 1].
    void set(const char* name, float* value) override;

    int32_t m_type = TONEMAP_NONE;
    LinearParams m_linear;
    PhotolinearParams m_photolinear;
    Reinhard02Params m_reinhard02;
    ExponentialParams m_exponential;
};

namespace ToneMapping
{
// 118 / 255: the grey that the photographic operators aim for.
constexpr float kMiddleGrey = 0.4627451f;

// A parameter value truncated toward zero, held to the int range (NaN gives 0).
using ::Tarnel::truncateToInt;

inline float luminance(float r, float g, float b) { return 0.212671f * r + 0.71516f * g + 0.072169f * b; }

// An accumulated pixel divided by its weight, alpha 1; (0, 0, 0, 0) where
// the weight is not positive.
inline float4 weighted(const float4& p)
{
    if (!(p.w > 0.f)) return {0.f, 0.f, 0.f, 0.f};
    const float k = 1.f / p.w;
    return {p.x * k, p.y * k, p.z * k, 1.f};
}

inline float4 scaled(const float4& c, float s) { return {c.x * s, c.y * s, c.z * s, c.w}; }

// Photolinear scale; an f-stop of 0 gives 1 rather than an infinite factor.
float photolinearScale(const ToneMappingBase::PhotolinearParams& p, float gamma);
// Auto-linear scale from the average luminance; 1 when it is not positive.
float autoLinearScale(float yAverage, float gamma);
// Max-white scale from the three channel maxima; 1 when their largest is not positive.
float maxWhiteScale(float maxR, float maxG, float maxB);

// The constants of Reinhard 2002 for an average luminance.
struct Reinhard02
{
    float invYw2;
    float pScale;
    // An average luminance of 0 (all-black image) would make pScale
    // infinite: the operator then leaves the colour unscaled.
    bool identity;
};
Reinhard02 reinhard02(const ToneMappingBase::Reinhard02Params& p, float yAverage);
inline float4 applyReinhard02(const Reinhard02& r, const float4& c)
{
    if (r.identity) return c;
    const float y = luminance(c.x, c.y, c.z);
    return scaled(c, r.pScale * (1.f + y * r.invYw2) / (1.f + y));
}
} // namespace ToneMapping
} // namespace Tarnel
