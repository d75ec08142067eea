#pragma once

// The render algorithm a CPU world hands its pixel work to (the tile
// renderer). The world forwards the sample-sequence settings and the frame
// counter to it and calls prepare and render once per region.
#include <cstdint>

#include <Base/Array.h>
#include <Base/ReferencedObject.h>
#include <Math/VectorTypes.h>

#include "EngineBase/Option.h"

namespace Tarnel
{
class WorldRT;

class RtAlgorithmBase : public ReferencedObject
{
public:
    static constexpr int kNameSize = 256;
    // What an algorithm without adaptive sampling reports as active pixels:
    // a full 1920 x 1080 frame.
    static constexpr int kDefaultActiveCount = 1920 * 1080;

    RtAlgorithmBase() = default;
    ~RtAlgorithmBase() override = default;
    RtAlgorithmBase(const RtAlgorithmBase&) = delete;
    RtAlgorithmBase& operator=(const RtAlgorithmBase&) = delete;

    // Renders [x0, x1) x [y0, y1) into `out`, row by row with x1 - x0 pixels
    // per row; `out` holds at least that many pixels.
    virtual int render(const WorldRT* world, int2 xRange, int2 yRange, int2 frameBufferSize, Array<float4>& out,
                       Option options) = 0;
    virtual int prepare(int2 xRange, int2 yRange, int2 frameBufferSize, Option options);
    virtual void setFrameCountOverride(unsigned) {}
    virtual void reset() {}
    // Selects the sample sequence by name. A name of 256 characters or more
    // (or null) is refused with an error in the log; the current one stays.
    virtual void setRandomNumberType(const char* name);
    virtual void setRandomNumberOffset(unsigned offset) { m_randomNumberOffset = offset; }
    virtual int getActiveCounts() const { return kDefaultActiveCount; }

    const char* getRandomNumberType() const { return m_randomNumberType; }
    unsigned getRandomNumberOffset() const { return m_randomNumberOffset; }

protected:
    uint32_t m_randomNumberOffset = 0;
    char m_randomNumberType[kNameSize] = {};
};
} // namespace Tarnel
