/*
 * Changes each pixel on its own, by a contrast stretch, an exposure factor and an optional curve.
 * The run takes one of two routes: host images go through the per-pixel function in a plain loop,
 * and other frame buffers go to a kernel that is handed the same parameters as constants. A change
 * to the maths therefore has to be made on both routes.
 */
#include "PostEffect/SimpleToneMapping.h"
#include "PostEffect/ToneMappingBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tarnel
{
namespace
{
float filmic(float x)
{
    // With x at 0 or above the denominator is at least 0.14, so the division is defined. An input
    // of 1 gives 2.54 / 3.16, about 0.80.
    x = std::max(x, 0.f);
    return std::clamp(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 0.f, 1.f);
}
} // namespace

void SimpleToneMapping::set(const char* name, float* value)
{
    if (!name || !value) return;
    const float v = *value;
    if (std::strcmp(name, "exposure") == 0)
        m_exposure = v;
    else if (std::strcmp(name, "contrast") == 0)
        m_contrast = v;
    else if (std::strcmp(name, "tonemap") == 0)
        m_tonemap = ToneMapping::truncateToInt(v) != 0 ? 1 : 0;
}

float4 SimpleToneMapping::acesFilm(const float4& x) { return {filmic(x.x), filmic(x.y), filmic(x.z), 0.f}; }

float4 SimpleToneMapping::apply(const float4& s) const
{
    const float k = std::exp2(m_exposure);
    // The pivot g is scaled by k along with the rest. With contrast 2 and exposure 1, a channel of
    // 0.75 becomes (0.25 * 2 + 0.5) * 2 = 2.
    auto stretch = [&](float c, float g) { return ((c - g) * m_contrast + g) * k; };
    float4 o = {stretch(s.x, 0.5f), stretch(s.y, 0.5f), stretch(s.z, 0.5f), stretch(s.w, 0.f)};
    if (m_tonemap != 0) o = acesFilm(o);
    o.w = 1.f;
    return o;
}

void SimpleToneMapping::exec(const Option& option)
{
    requireLinkedEqualSizes();
    if (isHostRun(m_src, m_dst))
    {
        runOnHost(option, [this](const HostImages& im, const Option&) {
            const int64_t n = static_cast<int64_t>(im.dstSize.x) * im.dstSize.y;
            for (int64_t i = 0; i < n; ++i) im.dst[i] = apply(im.src[i]);
        });
        return;
    }
    const float4 params = {m_exposure, m_contrast, 0.f, 0.f};
    const int32_t applyCurve = m_tonemap;
    const KernelConst consts[] = {{&params, sizeof(params)}, {&applyCurve, sizeof(applyCurve)}};
    runOnDevice(option, kKernelName, "", consts, 2);
}
} // namespace Tarnel
