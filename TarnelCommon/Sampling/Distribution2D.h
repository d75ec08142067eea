#pragma once

// Piecewise-constant distribution over an nu x nv grid of [0, 1)^2: a
// marginal distribution over the rows and one conditional per row.
#include "Math/VectorTypes.h"
#include "Sampling/Distribution1D.h"

#include <memory>
#include <vector>

namespace Tarnel
{
class StreamBase;

class Distribution2D
{
public:
    // weights is a row-major grid of size.x = nu columns and size.y = nv rows;
    // both must be at least 1 (else the assertion path fails with code 4).
    Distribution2D(const float* weights, const int2& size);

    // uv.y from the marginal with u.y, then uv.x from that row's conditional
    // with u.x; writes and returns the product of the two densities.
    float sampleContinuous(const float2& u, float2* uv, float* pdf) const;

    // The cell (index.x column, index.y row); writes and returns the product
    // of the two bin probabilities.
    float sampleDiscrete(const float2& u, uint2* index, float* probability) const;

    // The density at uv, with the cell clamped to the grid.
    float pdf(const float2& uv) const;

    // Record: nu and nv (int32), the marginal's record, then the conditionals'
    // records in row order.
    void serialize(StreamBase& stream) const;
    static void deserializeSkip(StreamBase& stream);

    const Distribution1D& getMarginal() const { return *m_marginal; }
    const Distribution1D& getConditional(int v) const { return *m_conditionals[v]; }

private:
    std::vector<std::unique_ptr<Distribution1D>> m_conditionals;
    std::unique_ptr<Distribution1D> m_marginal;
};
} // namespace Tarnel
