/*
 * Serialises a tabulated filter into one byte block: a 12-byte header, then the sampler's marginal
 * and conditional arrays copied whole.
 */
#include "World/gpu/PixelFilterTable.h"

#include "ImageFilter/ImageFilters.h"

#include <cstring>

namespace Tarnel
{
void packPixelFilterTable(const ImageFilterSampler& sampler, std::vector<uint8_t>& out)
{
    const int n = sampler.getResolution();
    // For n = 32 a row is 65 floats, so the conditionals start at byte 12 + 260 = 272.
    const uint64_t row = 2 * static_cast<uint64_t>(n) + 1;
    out.assign(pixelFilterTableBytes(n), 0);
    const int32_t type = sampler.getFilter().m_type;
    const float radius = sampler.getFilter().getRadius();
    uint8_t* p = out.data();
    std::memcpy(p, &type, 4);
    std::memcpy(p + 4, &n, 4);
    std::memcpy(p + 8, &radius, 4);
    std::memcpy(p + 12, sampler.m_marginal.getPtr(), row * 4);
    std::memcpy(p + 12 + row * 4, sampler.m_conditional.getPtr(), row * static_cast<uint64_t>(n) * 4);
}
} // namespace Tarnel
