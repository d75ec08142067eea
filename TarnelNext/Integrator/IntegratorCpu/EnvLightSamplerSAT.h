#pragma once

// TarnelNext::EnvLightSamplerSAT: importance sampling of an environment
// light through a summed-area table of its luminance, the table the kernels
// sample. Entry x + y W is the inclusive sum over columns <= x and rows <= y
// of the texel weights, each first dilated towards its neighbours (rows and
// columns wrap) so that no texel next to a bright one gets a zero density;
// the sums are scaled to u32 so that the last entry is 0xFFFFFFFF (all 0 for
// a black map).
#include "Integrator/IntegratorCpu/EnvLightSamplerBase.h"

#include <Base/Array.h>

#include <cstdint>

namespace TarnelNext
{
class EnvLightSamplerSAT : public EnvLightSamplerBase
{
public:
    static constexpr double kScale = 4294967295.0;

    // dilate false builds the plain table (no neighbour dilation).
    explicit EnvLightSamplerSAT(const EnvLight* light, bool dilate = true);
    // xi.x picks the column, xi.y the row, xi.z and xi.w the point in the
    // texel.
    float4 sample(const float4& p, float4 xi, float4& dirOut, float& pdfOut) const override;
    float getPdf(const float4& p, const float4& d) const override;

    // False when the table could not be had (a map of W x H texels with
    // W H > 0 was given).
    bool isValid() const { return m_valid; }
    const Tarnel::Array<uint32_t>& getTable() const { return m_table; }
    // Identifies the table's source: texture, size and contents.
    uint64_t getBuildHash() const { return m_hash; }

    // Builds the table of a W x H weight image (row-major) into out; false
    // when storage cannot be had.
    static bool buildTable(const float* weights, int2 res, bool dilate, Tarnel::Array<uint32_t>& out);

private:
    Tarnel::Array<uint32_t> m_table;
    uint64_t m_hash = 0;
    bool m_valid = true;
};
} // namespace TarnelNext
