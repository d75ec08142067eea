#pragma once

// The packed pixel-filter table the ray-generation kernel samples sub-pixel
// offsets from (little-endian, tightly packed):
//   int32 filter type, int32 resolution n, float radius,
//   the marginal distribution (n function values, n + 1 cumulative values),
//   then n conditional distributions of the same shape, one per marginal cell.
#include <cstdint>
#include <vector>

namespace Tarnel
{
class ImageFilterSampler;

// The resolution the device tables are made with.
constexpr int kPixelFilterTableResolution = 32;

// Bytes of a table of resolution n.
constexpr uint64_t pixelFilterTableBytes(int n)
{
    return 12 + 4 * (2 * static_cast<uint64_t>(n) + 1) * (static_cast<uint64_t>(n) + 1);
}
static_assert(pixelFilterTableBytes(kPixelFilterTableResolution) == 8592);

// Packs a tabulated filter (ImageFilterSampler::set done) into out.
void packPixelFilterTable(const ImageFilterSampler& sampler, std::vector<uint8_t>& out);
} // namespace Tarnel
