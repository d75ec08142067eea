#pragma once

// TarnelNext::FrameBufferGpuBase: a frame buffer of float4 pixels kept in a
// device buffer (memory tag 6) on one compute device, row-major, pixel
// (x, y) at x + y * width. read and write move rectangles between the device
// and a dense host array as FrameBufferBase describes, waiting for the copy.
#include "Common/FrameBufferBase.h"
#include "Common/VectorTypes.h"

#include "kvn/Buffer.h"

namespace TarnelNext
{
class FrameBufferGpuBase : public FrameBufferBase
{
public:
    static constexpr int32_t kMemoryTag = 6;

    explicit FrameBufferGpuBase(kvn::Device* device) : m_device(device) {}

    // Reallocates the device buffer for width x height pixels (contents are
    // not kept). Negative sizes, or memory the device refuses, give 0 x 0.
    void setSize(int width, int height) override;
    // Rectangles that are empty or not inside the frame buffer move nothing.
    void read(int x0, int x1, int y0, int y1, float* dst) override;
    void write(int x0, int x1, int y0, int y1, const float* src) override;
    void clear() override;

    kvn::Device* getDevice() const { return m_device; }
    kvn::Buffer<float4>& getBuffer() { return m_buffer; }
    const kvn::Buffer<float4>& getBuffer() const { return m_buffer; }

private:
    bool inside(int x0, int x1, int y0, int y1) const;

    kvn::Device* m_device;
    kvn::Buffer<float4> m_buffer;
};
} // namespace TarnelNext
