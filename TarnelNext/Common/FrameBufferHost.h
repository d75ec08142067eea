#pragma once

// TarnelNext::FrameBufferHostBase: the frame buffer the second engine
// renders into, with its pixels in host memory (the common library's host
// pixels, shared with the first engine) and a sample count per pixel. The
// dispatcher adds each pass's samples per pixel to spp and keeps its resume
// point in jobStart. Instantiated for float4 storage only.
#include "Common/FrameBufferBase.h"
#include "Common/SpinFlag.h"
#include "Common/VectorTypes.h"

#include <Base/Allocator.h>
#include <FrameBuffer/HostPixels.h>
#include <FrameBuffer/PixelConversion.h>

#include <cstdint>

namespace TarnelNext
{
// float4 storage, copied unchanged.
using f4_f4 = Tarnel::pixel_f4;

template <typename T, typename Conv>
class FrameBufferHostBase : public FrameBufferBase
{
public:
    TN_DECLARE_ALLOCATOR(FrameBufferHostBase)

    // Pixels and sample counts take width * height entries as Tarnel::Array
    // grows (values up to the old count stay; nothing is cleared or
    // shrunk). Negative sizes, or a size whose memory cannot be had, give
    // 0 x 0.
    void setSize(int width, int height) override;
    // Rectangles that are empty or not inside the frame buffer move nothing.
    void read(int x0, int x1, int y0, int y1, float* dst) override
    {
        m_pixels.read(m_width, m_height, x0, x1, y0, y1, dst);
    }
    void write(int x0, int x1, int y0, int y1, const float* src) override
    {
        m_pixels.write(m_width, m_height, x0, x1, y0, y1, src);
    }
    // Zeroes pixels and sample counts, spp and jobStart.
    void clear() override;

    T* begin() { return m_pixels.begin(); }
    const T* begin() const { return m_pixels.begin(); }
    uint32_t* beginCounter() { return m_sampleCounts.getPtr(); }
    const uint32_t* beginCounter() const { return m_sampleCounts.getPtr(); }
    const Tarnel::Array<T>& getPixels() const { return m_pixels.getPixels(); }
    const Tarnel::Array<uint32_t>& getSampleCounts() const { return m_sampleCounts; }

    void incrementSpp(int n) { m_spp += n; }
    int getSpp() const { return m_spp; }
    void setJobStart(int start) { m_jobStart = start; }
    int getJobStart() const { return m_jobStart; }
    // Taken by whoever merges into or resolves out of the pixels, so that
    // the two never overlap.
    SpinFlag& getMergeLock() { return m_mergeLock; }

private:
    Tarnel::HostPixels<T, Conv> m_pixels;
    Tarnel::Array<uint32_t> m_sampleCounts;
    int32_t m_spp = 0;
    int32_t m_jobStart = 0;
    SpinFlag m_mergeLock;
};

extern template class FrameBufferHostBase<float4, f4_f4>;
} // namespace TarnelNext
