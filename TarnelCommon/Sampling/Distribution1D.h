#pragma once

// Piecewise-constant distribution over n equal bins of [0, 1), for importance
// sampling by a table of weights.
#include <cstdint>
#include <vector>

namespace Tarnel
{
class StreamBase;

class Distribution1D
{
public:
    // Copies n >= 1 weights and builds the cumulative table; n < 1 or a null
    // weight pointer fails through the assertion path (code 4). Weights that
    // are not finite count as 0. Weights whose
    // average is not positive (all zero) give the uniform distribution, so
    // that every sample has a finite, non-zero density.
    Distribution1D(const float* weights, int n);

    // A continuous sample in [0, 1]; writes the density at the sample and,
    // when offset is not null, the bin index.
    float sampleContinuous(float u, float* pdf, int* offset) const;

    // A bin index; writes the bin's probability and, when remapped is not
    // null, u re-scaled to [0, 1] inside the chosen bin.
    int sampleDiscrete(float u, float* probability, float* remapped) const;

    // Record: count n (int32), the n function values, the n + 1 cdf values.
    void serialize(StreamBase& stream) const;
    // Reads the count of one record and skips the rest of it. A negative
    // count, or a record longer than what the stream still holds, fails
    // through the assertion path (code 4).
    static void deserializeSkip(StreamBase& stream);
    // deserializeSkip that also requires the count to be expectedCount
    // (any count when it is negative); returns the count.
    static int32_t skipRecord(StreamBase& stream, int64_t expectedCount);

    int getCount() const { return m_count; }
    // The average of the weights (sum / n).
    float getIntegral() const { return m_integral; }
    // The density of bin i (the weight divided by the integral).
    float getFunction(int i) const { return m_function[i]; }
    float getCdf(int i) const { return m_cdf[i]; }

private:
    // Finds the bin of u; case 1 (u at or below the start) gives remapped 0,
    // case 2 (u at or beyond the end) gives 1, otherwise the position of u
    // inside its bin.
    int findBin(float u, float& remapped) const;

    std::vector<float> m_function;
    std::vector<float> m_cdf;
    float m_integral = 0.f;
    float m_invCount = 0.f;
    int m_count = 0;
};
} // namespace Tarnel
