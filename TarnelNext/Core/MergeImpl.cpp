#include "Core/MergeImpl.h"

#include "Core/Options.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace TarnelNext
{
void mergeImpl(FrameBufferHostBase<float4, f4_f4>* frameBuffer, int2 frameBufferSize, const int2* tiles,
               const half4* values, uint32_t channel, const Options& options, int count, int edge, int passSamples)
{
    if (!frameBuffer || !tiles || !values || count <= 0 || edge <= 0)
        return;
    // The size merged into is the one the frame buffer really has, so that a
    // stale size never writes past its pixels.
    const int width = std::min(frameBufferSize.x, frameBuffer->getWidth());
    const int height = std::min(frameBufferSize.y, frameBuffer->getHeight());
    float4* pixels = frameBuffer->begin();
    uint32_t* counters = frameBuffer->beginCounter();
    if (!pixels || !counters || width <= 0 || height <= 0)
        return;
    const float samples = float(passSamples < 0 ? options.m_iterations : passSamples);
    const size_t tileValues = size_t(edge) * size_t(edge);

    std::lock_guard<SpinFlag> guard(frameBuffer->getMergeLock());
    for (int t = 0; t < count; ++t)
    {
        const int2 origin = tiles[t];
        for (int r = 0; r < edge; ++r)
        {
            const int64_t row = int64_t(origin.y) + r;
            if (row < 0 || row >= height)
                continue;
            for (int c = 0; c < edge; ++c)
            {
                const int64_t column = int64_t(origin.x) + c;
                if (column < 0 || column >= width)
                    continue;
                const half4& h = values[size_t(t) * tileValues + size_t(r) * size_t(edge) + size_t(c)];
                const float4 v = {float(h.x), float(h.y), float(h.z), float(h.w)};
                float s = samples;
                if (channel != AOV_FRAMEBUFFER && v.w != 0.0f)
                    s = v.w;
                const size_t index = size_t(row) * size_t(frameBuffer->getWidth()) + size_t(column);
                float4& p = pixels[index];
                switch (channel)
                {
                case AOV_MATERIAL_IDX:
                case AOV_OBJECT_ID:
                    if (v.y != 0.0f && (p.y == 0.0f || v.y < p.y))
                        p = {v.x, v.y, 0.0f, 1.0f};
                    break;
                case AOV_SHADOW_CATCHER:
                    p.x += v.x;
                    p.y += v.y;
                    p.z += v.z;
                    p.w += v.w;
                    break;
                default: // the colour and every other channel accumulate
                    // A value that is not finite (an emission beyond what
                    // the tile's half floats hold, for one) is dropped, as the
                    // first engine drops such a sample; its samples count.
                    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                    {
                        p.x += v.x;
                        p.y += v.y;
                        p.z += v.z;
                    }
                    p.w += s;
                    break;
                }
                const float total = float(counters[index]) + s;
                counters[index] = total > 0.0f ? (total < 4294967040.0f ? uint32_t(total) : 0xFFFFFF00u) : 0u;
            }
        }
    }
}
} // namespace TarnelNext
