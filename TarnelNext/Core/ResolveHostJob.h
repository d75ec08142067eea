#pragma once

// The host resolve of an accumulation frame buffer: 16 x 16 tiles handed
// out through a shared atomic index to one job per pool worker. Each pixel
// becomes a displayable colour by its AOV channel (average, tone map,
// contour threshold, id colours, shadow catcher, depth) and display gamma,
// with the options' row and column flips between source and destination.
#include "Common/FrameBufferHost.h"
#include "Common/VectorTypes.h"

#include <atomic>
#include <cstdint>

namespace TarnelNext
{
class Options;

using HostFrameBuffer = FrameBufferHostBase<float4, f4_f4>;

struct ResolveHostJob
{
    static constexpr int kTileSize = 16;

    // What the per-pixel rule reads of the options, looked up once per tile.
    struct PixelRule
    {
        uint32_t m_aov = 0;
        // Contour threshold; 0 for none.
        float m_threshold = 0.0f;
        bool m_toneMapping = false;
        // 1 / display gamma; applied unless m_noGamma.
        float m_exponent = 1.0f;
        bool m_noGamma = false;
        const Options* m_options = nullptr;
    };

    static PixelRule makeRule(uint32_t aov, const Options& options, bool noDisplayGamma);
    // The resolved colour (alpha 1) of an accumulated value and its count.
    static float4 resolvePixel(const float4& v, uint32_t n, const PixelRule& rule);
    // Resolves tile t of the source into the destination.
    static void resolveTile(int64_t tile, const HostFrameBuffer& source, HostFrameBuffer& destination,
                            const PixelRule& rule);
    static int64_t tileCount(int width, int height);

    // The job body: takes tiles until none is left, then counts itself out.
    void run(std::atomic<int32_t>* running, std::atomic<int64_t>* nextTile, HostFrameBuffer* destination,
             bool noDisplayGamma, uint32_t aov, const Options* options, const HostFrameBuffer* source);
};
} // namespace TarnelNext
