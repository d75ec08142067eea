#include "Integrator/IntegratorCpu/EnvLightSamplerSAT.h"

#include "Common/LogWriter.h"
#include "Core/KernelLibrary.h"
#include "Material/Texture/TextureBase.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace TarnelNext
{
namespace
{
// out = max(v, (v + a) / 2, (v + b) / 2) element by element, a and b the
// two neighbours of each value along the dilated axis.
void satDilateRow(const double* v, const double* a, const double* b, double* out, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i) out[i] = std::max(v[i], std::max((v[i] + a[i]) * 0.5, (v[i] + b[i]) * 0.5));
}

uint64_t satHash(uint64_t h, const void* data, uint64_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (uint64_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
} // namespace

bool EnvLightSamplerSAT::buildTable(const float* weights, int2 res, bool dilate, Tarnel::Array<uint32_t>& out)
{
    const uint64_t w = uint64_t(std::max(res.x, 0)), h = uint64_t(std::max(res.y, 0));
    const uint64_t n = w * h;
    if (n == 0)
    {
        out.setSize(0);
        return true;
    }
    std::vector<double> v, t;
    try
    {
        v.assign(weights, weights + n);
        if (dilate) t.resize(n);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (!out.setSize(n)) return false;
    if (dilate)
    {
        // Along rows (neighbours wrap at the row ends), then along columns
        // row by row (row 0 and row h - 1 are neighbours).
        std::vector<double> left, right;
        try
        {
            left.resize(w);
            right.resize(w);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        for (uint64_t y = 0; y < h; ++y)
        {
            const double* row = v.data() + y * w;
            for (uint64_t x = 0; x < w; ++x)
            {
                left[x] = row[x == 0 ? w - 1 : x - 1];
                right[x] = row[x + 1 == w ? 0 : x + 1];
            }
            satDilateRow(row, left.data(), right.data(), t.data() + y * w, w);
        }
        for (uint64_t y = 0; y < h; ++y)
        {
            const double* up = t.data() + (y == 0 ? h - 1 : y - 1) * w;
            const double* down = t.data() + (y + 1 == h ? 0 : y + 1) * w;
            satDilateRow(t.data() + y * w, up, down, v.data() + y * w, w);
        }
    }
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 1; x < w; ++x) v[y * w + x] += v[y * w + x - 1];
    for (uint64_t y = 1; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) v[y * w + x] += v[(y - 1) * w + x];
    const double total = v[n - 1];
    const double factor = total > 0.0 && std::isfinite(total) ? kScale / total : 0.0;
    for (uint64_t i = 0; i < n; ++i)
    {
        const double s = std::clamp(std::trunc(v[i] * factor), 0.0, kScale);
        out[i] = std::isfinite(s) ? uint32_t(s) : 0u;
    }
    // The total itself, whatever the rounding of the product.
    if (factor > 0.0) out[n - 1] = 0xFFFFFFFFu;
    return true;
}

EnvLightSamplerSAT::EnvLightSamplerSAT(const EnvLight* light, bool dilate) : EnvLightSamplerBase(light)
{
    const int2 res = getRes();
    const uint64_t n = uint64_t(res.x) * uint64_t(res.y);
    const TextureBase* tex = getTexture();
    m_hash = satHash(14695981039346656037ull, &tex, sizeof(tex));
    m_hash = satHash(m_hash, &res, sizeof(res));
    if (n == 0) return;
    std::vector<float> weights;
    try
    {
        weights.resize(n);
    }
    catch (const std::bad_alloc&)
    {
        m_valid = false;
    }
    if (m_valid)
    {
        for (int y = 0; y < res.y; ++y)
            for (int x = 0; x < res.x; ++x)
                weights[uint64_t(y) * uint64_t(res.x) + uint64_t(x)] = weight(tex->get(x, y, 0));
        m_valid = buildTable(weights.data(), res, dilate, m_table);
    }
    if (!m_valid)
    {
        m_table.setSize(0);
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        return;
    }
    m_hash = satHash(m_hash, m_table.getPtr(), m_table.getSize() * sizeof(uint32_t));
}

float4 EnvLightSamplerSAT::sample(const float4&, float4 xi, float4& dirOut, float& pdfOut) const
{
    const int2 res = getRes();
    if (res.x == 0 || m_table.getSize() != uint64_t(res.x) * uint64_t(res.y))
    {
        dirOut = crdToDir(float2{xi.z, xi.w});
        pdfOut = 0.f;
        return float4{0.f, 0.f, 0.f, 0.f};
    }
    int2 xy{0, 0};
    float pUv = 0.f;
    SAT_sample(m_table.getPtr(), res, float2{xi.x, xi.y}, int2{0, 0}, res, &xy, &pUv);
    const float2 crd{(float(xy.x) + xi.z) / float(res.x), (float(xy.y) + xi.w) / float(res.y)};
    dirOut = crdToDir(crd);
    pdfOut = pUv / jacobian(sinTheta(dirOut));
    return texel(xy.x, xy.y);
}

float EnvLightSamplerSAT::getPdf(const float4&, const float4& d) const
{
    const int2 res = getRes();
    if (res.x == 0 || m_table.getSize() != uint64_t(res.x) * uint64_t(res.y)) return 0.f;
    const int2 t = crdToTexel(dirToCrd(d), res);
    const float pUv = SAT_getPdf(m_table.getPtr(), res, int2{0, 0}, res, t);
    return pUv / jacobian(sinTheta(d));
}
} // namespace TarnelNext
