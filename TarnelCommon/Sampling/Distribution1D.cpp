#include "Sampling/Distribution1D.h"

#include "Base/Error.h"
#include "Serialization/StreamBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tarnel
{
Distribution1D::Distribution1D(const float* weights, int n)
{
    TN_ASSERT(n >= 1, "a distribution needs at least one bin", 4);
    TN_ASSERT(weights != nullptr, "no weights", 4);
    // A weight that is not finite (inf, NaN) counts as 0: one such weight
    // would otherwise make the whole table NaN and send the bin search past
    // its end.
    m_function.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) m_function[i] = std::isfinite(weights[i]) ? weights[i] : 0.f;
    m_cdf.assign(static_cast<size_t>(n) + 1, 0.f);
    m_count = n;
    m_invCount = 1.f / static_cast<float>(n);

    // The running sum is kept in double: it is at most the largest weight, so
    // it cannot overflow even for weights near the float maximum.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sum += static_cast<double>(m_function[i]) / static_cast<double>(n);
        m_cdf[i + 1] = static_cast<float>(sum);
    }
    m_integral = m_cdf[n];

    if (m_integral > 0.f)
    {
        const float inv = 1.f / m_integral;
        for (int i = 1; i <= n; ++i) m_cdf[i] /= m_integral;
        for (float& f : m_function) f *= inv;
    }
    else
    {
        // Nothing to normalise by: sample uniformly with density 1 instead of
        // handing out a density of 0 (or NaN) that callers divide by. The
        // integral stays as accumulated, so a two-dimensional marginal still
        // gives such a row no weight.
        for (int i = 1; i <= n; ++i) m_cdf[i] = static_cast<float>(i) / static_cast<float>(n);
        std::fill(m_function.begin(), m_function.end(), 1.f);
    }
}

int Distribution1D::findBin(float u, float& remapped) const
{
    // "Not above the start" rather than "at or below" it, so that a NaN lands
    // here instead of running the search off the end of the table.
    if (!(u > m_cdf[0]))
    {
        remapped = 0.f;
        return 0;
    }
    if (u >= m_cdf[m_count])
    {
        remapped = 1.f;
        return m_count - 1;
    }
    const auto it = std::upper_bound(m_cdf.begin(), m_cdf.end(), u);
    const int offset = static_cast<int>(it - m_cdf.begin()) - 1;
    remapped = (u - m_cdf[offset]) / (m_cdf[offset + 1] - m_cdf[offset]);
    return offset;
}

float Distribution1D::sampleContinuous(float u, float* pdf, int* offset) const
{
    float du = 0.f;
    const int bin = findBin(u, du);
    if (pdf) *pdf = m_function[bin];
    if (offset) *offset = bin;
    if (!(u > m_cdf[0])) return 0.f;
    if (u >= m_cdf[m_count]) return 1.f;
    return (static_cast<float>(bin) + du) * m_invCount;
}

int Distribution1D::sampleDiscrete(float u, float* probability, float* remapped) const
{
    float du = 0.f;
    const int bin = findBin(u, du);
    if (probability) *probability = m_function[bin] * m_invCount;
    if (remapped) *remapped = du;
    return bin;
}

void Distribution1D::serialize(StreamBase& stream) const
{
    const int32_t count = m_count;
    stream.write(&count, sizeof(count));
    stream.write(m_function.data(), sizeof(float) * m_function.size());
    stream.write(m_cdf.data(), sizeof(float) * m_cdf.size());
}

void Distribution1D::deserializeSkip(StreamBase& stream)
{
    skipRecord(stream, -1);
}

int32_t Distribution1D::skipRecord(StreamBase& stream, int64_t expectedCount)
{
    TN_ASSERT(stream.getRemaining() >= sizeof(int32_t), "serialized distribution cut short", 4);
    int32_t count = 0;
    stream.read(&count, sizeof(count));
    TN_ASSERT(count >= 0, "negative count in a serialized distribution", 4);
    TN_ASSERT(expectedCount < 0 || count == expectedCount, "inconsistent serialized distribution", 4);
    const uint64_t rest = (2ull * static_cast<uint64_t>(count) + 1) * sizeof(float);
    TN_ASSERT(rest <= stream.getRemaining(), "serialized distribution cut short", 4);
    stream.skip(rest);
    return count;
}
} // namespace Tarnel
