#pragma once

// The rendering algorithm a GPU world hands each sub-tile to (the wavefront
// path tracer derives from it). The world passes its accumulation buffer and
// AOV buffers in a RenderTarget; the algorithm adds one frame's samples of
// the sub-tile into them.
#include <Base/ReferencedObject.h>
#include <Math/VectorTypes.h>

#include "EngineBase/Option.h"
#include "kvn/Buffer.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
class WorldRTGpu;

class RtGpuAlgorithmBase : public ReferencedObject
{
public:
    static constexpr int kNameSize = 128;
    // Active pixels an algorithm without adaptive sampling reports: a full
    // 1920 x 1080 frame.
    static constexpr int kDefaultActiveCount = 1920 * 1080;
    // AOV channels 0..32 that have device buffers.
    static constexpr int kAovBufferCount = AOV_MAX;

    struct RenderTarget
    {
        kvn::Buffer<float4>* m_frameBuffer; // the world's accumulation buffer
        int2 m_offset;                      // sub-tile origin inside the region
        int2 m_size;                        // region width and height
        kvn::Buffer<half4>* m_aov[kAovBufferCount];
    };

    RtGpuAlgorithmBase() = default;
    ~RtGpuAlgorithmBase() override = default;
    RtGpuAlgorithmBase(const RtGpuAlgorithmBase&) = delete;
    RtGpuAlgorithmBase& operator=(const RtGpuAlgorithmBase&) = delete;

    // Renders [x0, x1) x [y0, y1) of a frame of the given resolution into the
    // target; 0 on success.
    virtual int render(WorldRTGpu* world, int2 xRange, int2 yRange, int2 resolution, RenderTarget target,
                       Option options) = 0;
    virtual int prepare(WorldRTGpu*, int2, int2, int2, Option) { return 0; }
    virtual void setFrameCountOverride(unsigned) {}
    // Stores the name when it fits (at most 127 characters); else keeps the
    // current one.
    virtual void setRandomNumberType(const char* name);
    virtual int getPadding() const = 0;
    virtual int getPrimaryRayCount(const WorldRTGpu* world) const = 0;
    virtual void setRandomNumberOffset(unsigned offset) { m_randomNumberOffset = offset; }
    virtual void hasLightChanged() {}
    virtual void reset() {}
    virtual int getActiveCounts() const { return kDefaultActiveCount; }

    unsigned getRandomNumberOffset() const { return m_randomNumberOffset; }
    const char* getRandomNumberType() const { return m_randomNumberType; }

protected:
    uint32_t m_randomNumberOffset = 0;
    char m_randomNumberType[kNameSize] = {};
};

static_assert(sizeof(RtGpuAlgorithmBase::RenderTarget) == 288);
static_assert(offsetof(RtGpuAlgorithmBase::RenderTarget, m_aov) == 24);
} // namespace Tarnel
