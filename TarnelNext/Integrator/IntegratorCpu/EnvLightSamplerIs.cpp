#include "Integrator/IntegratorCpu/EnvLightSamplerIs.h"

#include "Common/LogWriter.h"
#include "Material/Texture/TextureBase.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace TarnelNext
{
EnvLightSamplerIs::EnvLightSamplerIs(const EnvLight* light) : EnvLightSamplerBase(light)
{
    const int2 res = getRes();
    const uint64_t n = uint64_t(res.x) * uint64_t(res.y);
    if (n == 0) return;
    if (!m_cdf.setSize(n + 1))
    {
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        return;
    }
    const TextureBase* t = getTexture();
    double sum = 0.0;
    for (int y = 0, k = 0; y < res.y; ++y)
        for (int x = 0; x < res.x; ++x, ++k)
        {
            m_cdf[uint64_t(k)] = float(sum);
            sum += double(weight(t->get(x, y, 0)));
        }
    if (!(sum > 0.0) || !std::isfinite(sum))
    {
        m_cdf.setSize(0);
        return;
    }
    // Normalise from the double sums again so the entries stay exact.
    double run = 0.0;
    for (int y = 0, k = 0; y < res.y; ++y)
        for (int x = 0; x < res.x; ++x, ++k)
        {
            m_cdf[uint64_t(k)] = float(run / sum);
            run += double(weight(t->get(x, y, 0)));
        }
    m_cdf[n] = 1.f;
}

uint64_t EnvLightSamplerIs::find(float xi) const
{
    const int64_t last = int64_t(m_cdf.getSize()) - 1;
    int64_t lo = 0, hi = last, k = -1;
    while (lo <= hi)
    {
        const int64_t mid = (lo + hi) / 2;
        const float c = m_cdf[uint64_t(mid)];
        if (xi > c)
            lo = mid + 1;
        else if (xi < c)
            hi = mid - 1;
        else
        {
            k = mid;
            break;
        }
    }
    if (k < 0) k = hi;
    return uint64_t(std::clamp<int64_t>(k, 0, last - 1));
}

float4 EnvLightSamplerIs::sample(const float4&, float4 xi, float4& dirOut, float& pdfOut) const
{
    const int2 res = getRes();
    if (m_cdf.getSize() < 2)
    {
        dirOut = crdToDir(float2{xi.y, xi.z});
        pdfOut = 0.f;
        return float4{0.f, 0.f, 0.f, 0.f};
    }
    const uint64_t k = find(xi.x);
    const int x = int(k % uint64_t(res.x)), y = int(k / uint64_t(res.x));
    const float2 crd{(float(x) + xi.y) / float(res.x), (float(y) + xi.z) / float(res.y)};
    dirOut = crdToDir(crd);
    const float p = (m_cdf[k + 1] - m_cdf[k]) * float(res.x) * float(res.y);
    pdfOut = p / jacobian(sinTheta(dirOut));
    return texel(x, y);
}

float EnvLightSamplerIs::getPdf(const float4&, const float4& d) const
{
    const int2 res = getRes();
    if (m_cdf.getSize() < 2) return 0.f;
    const int2 t = crdToTexel(dirToCrd(d), res);
    const uint64_t k = uint64_t(t.x) + uint64_t(t.y) * uint64_t(res.x);
    const float p = (m_cdf[k + 1] - m_cdf[k]) * float(res.x) * float(res.y);
    return p / jacobian(sinTheta(d));
}
} // namespace TarnelNext
