#pragma once

// TarnelNext::EnvLightSamplerCached: importance sampling of an environment
// light by what actually reaches the scene. computeCache traces, from the
// camera, one path of up to two diffuse bounces per pixel through a CPU
// world and records in which texel block (bin) of the map each escaping
// path left; per cell of directions from the camera it keeps a CDF over the
// 32 x 16 bins. Sampling picks a bin by the CDF of the shading point's
// cell, then a texel in it through an undilated summed-area table.
#include "Integrator/IntegratorCpu/EnvLightSamplerBase.h"

#include <Base/Array.h>

#include <memory>
#include <vector>

namespace TarnelNext
{
class Camera;
class WorldBase;

class EnvLightSamplerCached : public EnvLightSamplerBase
{
public:
    static constexpr int kGridX = 100, kGridY = 50;
    static constexpr int kBinsX = 32, kBinsY = 16;
    static constexpr int kBins = kBinsX * kBinsY;
    static constexpr int kCells = kGridX * kGridY;
    // Cells with more samples than this follow their recorded bins.
    static constexpr int kMinSamples = 4;

    struct Cell
    {
        float m_sums[kBins] = {};
        int m_counts[kBins] = {};
        float m_cdf[kBins + 1] = {};
        int m_total = 0;
    };

    explicit EnvLightSamplerCached(const EnvLight* light);
    ~EnvLightSamplerCached() override;

    // Builds the cache when world is a CPU world (else leaves none).
    void computeCache(const Camera* camera, const WorldBase* world, int2 imageSize);
    bool hasCache() const { return m_cells != nullptr; }
    // xi.x picks the bin (its remainder in the bin the row offset in the
    // texel), xi.z the column, xi.w the row, xi.y the column offset. Density
    // 0 without a cache.
    float4 sample(const float4& p, float4 xi, float4& dirOut, float& pdfOut) const override;
    float getPdf(const float4& p, const float4& d) const override;

    uint64_t getCacheSize() const { return uint64_t(kCells) * kBins * sizeof(float); }
    // Every cell's first 512 CDF entries, cell after cell; the cell count.
    int serializeCache(int2& grid, int2& binRes, char* dst) const;

    // The cell of a direction from the camera; directions straight down or
    // at phi = 2 pi fall in the last row or column.
    static int cellOf(const float4& dir);
    // The bin of texel xy and the texel rectangle [min, max) of a bin.
    int binOf(int2 xy) const;
    void binRect(int bin, int2& rmi, int2& rma) const;
    const Cell* getCell(int i) const { return m_cells ? &m_cells[size_t(i)] : nullptr; }

private:
    void finishCell(Cell& cell) const;
    int2 binSize() const;

    Tarnel::Array<uint32_t> m_table;
    const Camera* m_camera = nullptr;
    std::unique_ptr<Cell[]> m_cells;
};
} // namespace TarnelNext
