/*
 * Samples a two-dimensional table of weights by chaining one-dimensional distributions: a marginal
 * picks the row, then that row's conditional picks the column. The constructor builds the
 * conditionals first, because their integrals are the weights of the marginal. Sampling and
 * density lookup then read these tables without changing them. The skip routine walks a serialized
 * record in the order the writer emits it.
 */
#include "Sampling/Distribution2D.h"

#include "Base/Error.h"
#include "Serialization/StreamBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tarnel
{
namespace
{
// The cell of a coordinate: floor(x * n) clamped to [0, n - 1] (NaN gives 0).
int cellOf(float x, int n)
{
    const float c = std::floor(x * static_cast<float>(n));
    // Both clamps come before the cast, so NaN, infinite or huge values never reach the int
    // conversion; x = 1 with n = 4 gives c = 4 and returns 3.
    if (!(c > 0.f)) return 0;
    if (c >= static_cast<float>(n - 1)) return n - 1;
    return static_cast<int>(c);
}
} // namespace

Distribution2D::Distribution2D(const float* weights, const int2& size)
{
    TN_ASSERT(size.x >= 1 && size.y >= 1, "a distribution needs at least one cell", 4);
    TN_ASSERT(weights != nullptr, "no weights", 4);
    const int nu = size.x, nv = size.y;
    m_conditionals.reserve(static_cast<size_t>(nv));
    std::vector<float> rowIntegrals(static_cast<size_t>(nv));
    for (int v = 0; v < nv; ++v)
    {
        m_conditionals.push_back(std::make_unique<Distribution1D>(weights + static_cast<size_t>(v) * nu, nu));
        // Row averages can stand in for row sums, since all rows have nu cells. Weights {1, 3} and
        // {0, 0} give 2 and 0, so the second row gets no share of the marginal.
        rowIntegrals[v] = m_conditionals.back()->getIntegral();
    }
    m_marginal = std::make_unique<Distribution1D>(rowIntegrals.data(), nv);
}

float Distribution2D::sampleContinuous(const float2& u, float2* uv, float* pdf) const
{
    float pdfV = 0.f, pdfU = 0.f;
    int v = 0;
    const float y = m_marginal->sampleContinuous(u.y, &pdfV, &v);
    const float x = m_conditionals[v]->sampleContinuous(u.x, &pdfU, nullptr);
    if (uv) *uv = {x, y};
    const float density = pdfU * pdfV;
    if (pdf) *pdf = density;
    return density;
}

float Distribution2D::sampleDiscrete(const float2& u, uint2* index, float* probability) const
{
    float probV = 0.f, probU = 0.f;
    const int v = m_marginal->sampleDiscrete(u.y, &probV, nullptr);
    const int iu = m_conditionals[v]->sampleDiscrete(u.x, &probU, nullptr);
    if (index) *index = {static_cast<uint32_t>(iu), static_cast<uint32_t>(v)};
    // Equals the cell's weight over the sum of all weights: for rows {1, 3} and {0, 0}, cell (1,
    // 0) gives 0.75 * 1.
    const float p = probU * probV;
    if (probability) *probability = p;
    return p;
}

float Distribution2D::pdf(const float2& uv) const
{
    const int nv = m_marginal->getCount();
    const int nu = m_conditionals[0]->getCount();
    const int iv = cellOf(uv.y, nv);
    const int iu = cellOf(uv.x, nu);
    // The row average cancels, leaving weight over grid average: for rows {1, 3} and {0, 0}, cell
    // (1, 0) gives 1.5 * 2 = 3.
    return m_conditionals[iv]->getFunction(iu) * m_marginal->getFunction(iv);
}

void Distribution2D::serialize(StreamBase& stream) const
{
    const int32_t nu = m_conditionals[0]->getCount();
    const int32_t nv = m_marginal->getCount();
    stream.write(&nu, sizeof(nu));
    stream.write(&nv, sizeof(nv));
    m_marginal->serialize(stream);
    for (const auto& c : m_conditionals) c->serialize(stream);
}

void Distribution2D::deserializeSkip(StreamBase& stream)
{
    TN_ASSERT(stream.getRemaining() >= 8, "serialized distribution cut short", 4);
    int32_t nu = 0, nv = 0;
    stream.read(&nu, sizeof(nu));
    stream.read(&nv, sizeof(nv));
    TN_ASSERT(nu >= 0 && nv >= 0, "negative size in a serialized distribution", 4);
    // Every one-dimensional record takes at least 8 bytes, so the counts are
    // bounded by what the stream still holds before any of them is walked.
    TN_ASSERT(8ull * (static_cast<uint64_t>(nv) + 1) <= stream.getRemaining(), "serialized distribution cut short",
              4);
    // The marginal (nv bins), then the nv conditionals (nu bins each).
    Distribution1D::skipRecord(stream, nv);
    for (int64_t i = 0; i < nv; ++i) Distribution1D::skipRecord(stream, nu);
}
} // namespace Tarnel
