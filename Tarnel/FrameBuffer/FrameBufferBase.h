#pragma once

// Tarnel::FrameBufferBase: a rectangle of RGBA pixels, the node every frame
// buffer derives from. Two families implement it: FrameBufferHostBase keeps
// the pixels in host memory, FrameBufferGpuBase on a compute device. Whatever
// the storage, pixels cross this interface as float4 (four floats each).
//
// read and write take a half-open rectangle [x0, x1) x [y0, y1) and a caller
// array of (x1 - x0) * (y1 - y0) pixels, rows packed from row y0. An empty
// rectangle moves nothing; callers keep rectangles inside the frame buffer.
// read, write and clear return false when the storage's device could not
// carry the operation out; the engine error record then holds why.
#include <Base/Allocator.h>
#include <Base/Node.h>
#include <FrameBuffer/HostPixels.h>
#include <Math/VectorTypes.h>

#include <cstdint>

namespace Tarnel
{
class FrameBufferBase : public Node
{
public:
    TN_DECLARE_ALLOCATOR(FrameBufferBase)

    // Pixel formats in the low bits of the format word.
    enum PixelFormat : int32_t
    {
        PIXEL_FLOAT4 = 0,
        PIXEL_HALF4 = 1,
        PIXEL_U8X4 = 2,
    };
    // Set in the format word of a frame buffer whose pixels live in host memory.
    static constexpr int32_t kHostFlag = 0x1000;

    explicit FrameBufferBase(int32_t format);
    ~FrameBufferBase() override = default;
    FrameBufferBase(const FrameBufferBase&) = delete;
    FrameBufferBase& operator=(const FrameBufferBase&) = delete;

    virtual void setSize(int width, int height) = 0;
    virtual bool read(int x0, int x1, int y0, int y1, float* dst) = 0;
    virtual bool write(int x0, int x1, int y0, int y1, const float* src) = 0;
    virtual bool clear() = 0;
    virtual void acquireInteropBuffer() {}
    virtual void releaseInteropBuffer() {}
    // The device memory object; null for host frame buffers.
    virtual void* getMemObject() { return nullptr; }

    int32_t getFormat() const { return m_format; }
    bool isHost() const { return (m_format & kHostFlag) != 0; }
    // The format word with the host flag cleared.
    int32_t getPixelFormat() const { return m_format & ~kHostFlag; }
    int2 getSize() const { return {m_width, m_height}; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // Pixels of the current size (0 for negative sizes).
    uint64_t getPixelCount() const;
    // A non-empty rectangle [x0, x1) x [y0, y1) inside the current size.
    bool rectInside(int x0, int x1, int y0, int y1) const
    {
        return Tarnel::rectInside(m_width, m_height, x0, x1, y0, y1);
    }

    int32_t m_format;
    int32_t m_width = 0;
    int32_t m_height = 0;
};
} // namespace Tarnel
