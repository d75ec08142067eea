/*
 * Maps accumulated pixels on the host in two passes: a serial one for the operators that need an
 * average or a maximum, then a parallel one that writes the result. Each operator is first reduced
 * to one factor or one small set of constants, so the second pass treats every pixel
 * independently.
 */
#include "PostEffect/ToneMappingCpu.h"

#include <algorithm>
#include <cfloat>

namespace Tarnel
{
namespace
{
using namespace ToneMapping;

// Average luminance of the weighted pixels, summed in pixel order.
float averageLuminance(const float4* in, int64_t n)
{
    // Doubles keep small pixels from being lost in a large running sum. Luminance is linear in the
    // channels, so taking it once from the sums equals averaging it per pixel, apart from
    // rounding. Pixels without weight add 0 but still count in n.
    double r = 0.0, g = 0.0, b = 0.0;
    for (int64_t i = 0; i < n; ++i)
    {
        const float4 c = weighted(in[i]);
        r += c.x;
        g += c.y;
        b += c.z;
    }
    return n > 0 ? luminance(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)) / static_cast<float>(n)
                 : 0.f;
}

float maxWhite(const float4* in, int64_t n)
{
    // With n = 0 the maxima stay at -FLT_MAX, and maxWhiteScale then answers 1.
    float m[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int64_t i = 0; i < n; ++i)
    {
        const float4 c = weighted(in[i]);
        m[0] = std::max(m[0], c.x);
        m[1] = std::max(m[1], c.y);
        m[2] = std::max(m[2], c.z);
    }
    return maxWhiteScale(m[0], m[1], m[2]);
}

// Every pixel weighted then passed through f; threads take contiguous runs.
template <typename F>
void mapPixels(const float4* in, float4* out, int64_t n, F f)
{
#pragma omp parallel for schedule(static)
    // f runs on several threads at once, so it must not write shared state; the lambdas passed in
    // capture their constants by value.
    for (int64_t i = 0; i < n; ++i) out[i] = f(weighted(in[i]));
}
} // namespace

void ToneMappingCpu::mapImage(const ToneMappingBase& mapper, const float4* in, float4* out, int64_t n, float gamma)
{
    float scale = 1.f;
    switch (mapper.m_type)
    {
    case TONEMAP_LINEAR: scale = mapper.m_linear.scale; break;
    case TONEMAP_PHOTOLINEAR: scale = photolinearScale(mapper.m_photolinear, gamma); break;
    case TONEMAP_AUTOLINEAR: scale = autoLinearScale(averageLuminance(in, n), gamma); break;
    case TONEMAP_MAXWHITE: scale = maxWhite(in, n); break;
    case TONEMAP_REINHARD02:
    {
        // The average has to be complete before mapPixels starts, which also lets in and out be
        // the same array.
        const Reinhard02 r = reinhard02(mapper.m_reinhard02, averageLuminance(in, n));
        mapPixels(in, out, n, [r](const float4& c) { return applyReinhard02(r, c); });
        return;
    }
    default: break; // none and exponential: the weighted pixel
    }
    mapPixels(in, out, n, [scale](const float4& c) { return scaled(c, scale); });
}

void ToneMappingCpu::exec(const Option& option)
{
    requireLinkedEqualSizes();
    // Without this test an unknown type would reach the default case of mapImage and be written as
    // operator 0.
    if (!isOperator(m_type)) return; // the destination is left as it was
    runOnHost(option, [this](const HostImages& im, const Option& o) {
        const int64_t n = static_cast<int64_t>(im.srcSize.x) * im.srcSize.y;
        mapImage(*this, im.src, im.dst, n, o.m_gamma);
    });
}
} // namespace Tarnel
