// The tile renderer's sampling tables: the per-pixel sequence seeds, the
// per-tile error values of adaptive sampling, and the count of the pixels
// that are still being refined.
#include "World/cpu/RtEmbree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <Base/LogWriter.h>
#include <Sampling/Tea.h>

#include "FrameBuffer/FrameBufferHost.h"
#include "World/cpu/WorldRT.h"

namespace Tarnel
{
namespace
{
// Gamma applied to both means before they are compared: the float one step
// below the nearest float to 1 / 2.2.
constexpr float kVarianceGamma = 0.45454544f;
// Preview mode visits one pixel of every 4 x 4 block per pass for the
// first 16 passes.
constexpr uint32_t kPreviewBlock = 4;
constexpr uint32_t kPreviewPasses = kPreviewBlock * kPreviewBlock;

enum SeedKind
{
    SEED_RANDOM = 0,
    SEED_SOBOL = 1,
    SEED_CMJ = 2,
};

// The sequence seed of a pixel from the first two TEA draws a, b of its
// coordinates.
uint2 pixelSeedOf(SeedKind kind, float a, float b)
{
    const uint32_t ia = static_cast<uint32_t>(static_cast<int>(a * 65535.f));
    const uint32_t ib = static_cast<uint32_t>(static_cast<int>(b * 65535.f));
    switch (kind)
    {
    case SEED_SOBOL: return make_uint2(0u, (ia << 16) | (ib & 0xFFFFu));
    case SEED_CMJ: return make_uint2(0u, (ib & 0xFFFFu) * 0x10001u);
    default:
        return make_uint2(static_cast<uint32_t>(static_cast<double>(a) * 4294967295.0),
                          static_cast<uint32_t>(static_cast<double>(b) * 4294967295.0));
    }
}

// The seeds of pixels x0 .. x0 + 3 of row y: both draws of the four keys
// run side by side.
void pixelSeeds4(SeedKind kind, uint32_t x0, uint32_t y, uint2 (&out)[4])
{
    uint2 keys[4] = {make_uint2(x0, y), make_uint2(x0 + 1, y), make_uint2(x0 + 2, y), make_uint2(x0 + 3, y)};
    float a[4], b[4];
    drawTEA4(keys, a);
    drawTEA4(keys, b);
    for (int i = 0; i < 4; ++i) out[i] = pixelSeedOf(kind, a[i], b[i]);
}

// Number of tiles of `size` pixels across `pixels`; 0 for an empty frame.
uint64_t tileCount(int pixels, unsigned size)
{
    return pixels > 0 ? (static_cast<uint64_t>(pixels) + size - 1) / size : 0;
}
} // namespace

void RtEmbree::resize(int2 size)
{
    const SeedKind kind = std::strcmp(m_randomNumberType, "sobol") == 0 ? SEED_SOBOL
                          : std::strcmp(m_randomNumberType, "cmj") == 0 ? SEED_CMJ
                                                                       : SEED_RANDOM;
    const bool covered = m_seedSize.x >= size.x && m_seedSize.y >= size.y;
    if (covered && kind == m_seedKind)
        return;
    if (covered)
        size = m_seedSize;
    const int width = std::max(size.x, 0), height = std::max(size.y, 0);
    if (!m_pixelSeeds.setSize(static_cast<uint64_t>(width) * static_cast<uint64_t>(height)))
        throw std::bad_alloc();
    m_seedSize = size;
    m_seedKind = kind;
    uint2* seeds = m_pixelSeeds.getPtr();
    // A few hashes per pixel: serial work of a millisecond. A parallel region
    // here would leave its threads spinning, idle but on the processor, for
    // a good while after it ends.
    // Each pixel's key is its (x, y); four pixels of a row at a time.
    for (int y = 0; y < height; ++y)
    {
        uint2* row = seeds + static_cast<uint64_t>(y) * static_cast<uint64_t>(width);
        for (int x = 0; x < width; x += 4)
        {
            uint2 four[4];
            pixelSeeds4(kind, static_cast<uint32_t>(x), static_cast<uint32_t>(y), four);
            std::copy_n(four, std::min(4, width - x), row + x);
        }
    }
}

void RtEmbree::updateTileVariance(FrameBufferBase* variance, int2 xRange, int2 yRange, int2 frameBufferSize,
                                  unsigned tileSize, float threshold)
{
    auto* buffer = dynamic_cast<WorldRT::AovBuffer*>(variance);
    if (!buffer)
    {
        LogWriter::getInstance().print(LOG_ERROR, "AOV_VARIANCE required FrameBufferRgba32\n");
        return;
    }
    // A tile size of 0 has no tiles: adaptive sampling is off.
    const uint64_t tilesX = tileSize ? tileCount(frameBufferSize.x, tileSize) : 0;
    const uint64_t tilesY = tileSize ? tileCount(frameBufferSize.y, tileSize) : 0;
    if (!m_tileVariance.setSize(tilesX * tilesY))
        throw std::bad_alloc();
    std::fill(m_tileVariance.begin(), m_tileVariance.end(), 0.f);

    // Only the pixels of the frame inside the region are read.
    const int x0 = std::max(xRange.x, 0), x1 = std::min(xRange.y, frameBufferSize.x);
    const int y0 = std::max(yRange.x, 0), y1 = std::min(yRange.y, frameBufferSize.y);
    const int64_t bufferWidth = buffer->getSize().x;
    const float4* pixels = buffer->begin();
    const uint64_t pixelCount = buffer->getPixels().getSize();
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const int64_t index = (static_cast<int64_t>(y) - yRange.x) * bufferWidth + (x - xRange.x);
            if (index < 0 || static_cast<uint64_t>(index) >= pixelCount)
                continue;
            const float4 v = pixels[index];
            const float a = std::pow(v.x / v.y, kVarianceGamma);
            const float b = std::pow(v.z / v.w, kVarianceGamma);
            const float q = std::fabs(a - b);
            // A pixel without samples gives 0 / 0: not a number, no error.
            if (!(q >= threshold))
                continue;
            float& e = m_tileVariance[(static_cast<unsigned>(y) / tileSize) * tilesX + static_cast<unsigned>(x) / tileSize];
            e = std::max(e, q);
        }
}

void RtEmbree::resolveRegion(int2 xRange, int2 yRange, int2 frameBufferSize, Array<float4>& out,
                             const Option& options, uint32_t startFrame)
{
    m_activeCount = 0;
    const int width = static_cast<int>(std::max(0, xRange.y - xRange.x));
    const int height = static_cast<int>(std::max(0, yRange.y - yRange.x));
    const uint64_t pixels = std::min<uint64_t>(static_cast<uint64_t>(width) * static_cast<uint64_t>(height),
                                               std::min(out.getSize(), m_tileBuffer.getSize()));
    if (pixels)
        std::memcpy(static_cast<void*>(out.getPtr()), m_tileBuffer.getPtr(), pixels * sizeof(float4));

    const uint32_t tileSize = options.m_asTileSize;
    // Every pixel counts until adaptive sampling has started and left a
    // table of tile errors to judge by.
    const bool adaptive = startFrame >= options.m_asMinSpp && options.m_aovs[AOV_VARIANCE] != nullptr &&
                          !m_tileVariance.isEmpty() && tileSize != 0;
    const uint64_t tilesX = tileSize ? tileCount(frameBufferSize.x, tileSize) : 0;
    const bool preview = options.m_preview == 1 && startFrame < kPreviewPasses;
    int32_t active = 0;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
        {
            if (preview && (c % kPreviewBlock) + kPreviewBlock * (r % kPreviewBlock) != startFrame)
                continue;
            if (adaptive)
            {
                const uint64_t tile = tilesX * (static_cast<uint32_t>(yRange.x + r) / tileSize) +
                                      static_cast<uint32_t>(xRange.x + c) / tileSize;
                if (tile < m_tileVariance.getSize() && !(options.m_asThreshold <= m_tileVariance[tile]))
                    continue;
            }
            ++active;
        }
    m_activeCount = active;
}
} // namespace Tarnel
