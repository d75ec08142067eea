#pragma once

// Tarnel::FrameBufferGpuBase: a frame buffer whose pixels live on a compute
// device, in a linear buffer of the storage type T, or in an OpenCL image
// (an interop frame buffer, whose buffer holds the image and no elements).
// read and write map the buffer once per call and convert on the host; they
// wait for the device, clear of a linear buffer only enqueues.
#include "FrameBuffer/FrameBufferBase.h"
#include "FrameBuffer/FrameBufferDevice.h"
#include "FrameBuffer/PixelConversion.h"

#include "kvn/Buffer.h"

#include <memory>

namespace Tarnel
{
template <typename T, typename Conv>
class FrameBufferGpuBase : public FrameBufferBase
{
public:
    // Memory-accounting tag of frame-buffer storage.
    static constexpr int32_t kMemoryTag = 6;

    FrameBufferGpuBase(kvn::Device* device, int32_t pixelFormat)
        : FrameBufferBase(pixelFormat), m_device(device), m_buffer(std::make_unique<kvn::Buffer<T>>())
    {
        m_buffer->allocate(device, 0, kvn::BufferBase::BUFFER_DEFAULT, kMemoryTag);
    }

    // Device storage grows, never shrinks: a buffer already holding w * h
    // elements is kept and used with the new width as stride; a smaller one
    // is released (the device waited for) and replaced, its contents lost.
    // An image-backed buffer holds no elements, so a non-empty size turns it
    // into ordinary storage. A size of 0 never allocates. When the memory
    // cannot be had the frame buffer becomes 0 x 0. Negative sizes count as 0.
    void setSize(int width, int height) override
    {
        if (width < 0 || height < 0) width = height = 0;
        const int64_t n = static_cast<int64_t>(width) * height;
        if (n > 0 && !m_buffer->setSize(n, false)) width = height = 0;
        m_width = width;
        m_height = height;
    }

    // False when the device failed (a refused mapping or image kernel);
    // a rectangle outside the frame buffer, or no storage, moves nothing.
    bool read(int x0, int x1, int y0, int y1, float* dst) override
    {
        if (!rectInside(x0, x1, y0, y1)) return true;
        if (isImage()) return readImg(x0, x1, y0, y1, dst);
        if (!holdsPixels()) return true;
        ScopedDeviceMap map(m_device, m_buffer.get(), pixelBytes());
        if (!map.get()) return frameBufferFailure(1, "frame buffer pixels could not be mapped");
        readRect<T, Conv>(static_cast<const T*>(map.get()), m_width, x0, x1, y0, y1, dst);
        return true;
    }

    // Only the rectangle changes; the map covers the whole frame buffer, so
    // every other pixel keeps its value.
    bool write(int x0, int x1, int y0, int y1, const float* src) override
    {
        if (!rectInside(x0, x1, y0, y1)) return true;
        if (isImage()) return writeImg(x0, x1, y0, y1, src);
        if (!holdsPixels()) return true;
        ScopedDeviceMap map(m_device, m_buffer.get(), pixelBytes());
        if (!map.get()) return frameBufferFailure(1, "frame buffer pixels could not be mapped");
        writeRect<T, Conv>(static_cast<T*>(map.get()), m_width, x0, x1, y0, y1, src);
        return true;
    }

    // A linear buffer is zeroed whole (also beyond w * h after a shrink),
    // enqueued without waiting; an image is cleared by a kernel.
    bool clear() override
    {
        if (isImage()) return FrameBufferImage::clear(m_device, m_buffer.get(), m_width, m_height);
        if (m_buffer->isAllocated()) m_device->clear(m_buffer.get());
        return true;
    }

    void acquireInteropBuffer() override
    {
        if (isImage()) FrameBufferImage::acquire(m_device, m_buffer.get());
    }
    void releaseInteropBuffer() override
    {
        if (isImage()) FrameBufferImage::release(m_device, m_buffer.get());
    }
    void* getMemObject() override { return m_buffer->getHandle(); }

    bool readImg(int x0, int x1, int y0, int y1, float* dst)
    {
        return FrameBufferImage::read(m_device, m_buffer.get(), m_width, m_height, x0, x1, y0, y1, dst);
    }
    bool writeImg(int x0, int x1, int y0, int y1, const float* src)
    {
        return FrameBufferImage::write(m_device, m_buffer.get(), m_width, m_height, x0, x1, y0, y1, src);
    }

    // Makes this an image-backed frame buffer of the given size over an
    // OpenCL image, whose reference it takes over (released with the
    // frame buffer or by the next growth).
    void adoptImage(void* clImage, int width, int height)
    {
        m_buffer->release();
        m_buffer->m_device = m_device;
        m_buffer->m_ptr = clImage;
        m_buffer->m_size = 0;
        m_buffer->m_tag = 0;
        m_buffer->m_allocated = clImage != nullptr;
        m_width = width;
        m_height = height;
    }

    kvn::Buffer<T>* getBuffer() const { return m_buffer.get(); }
    kvn::Device* getDevice() const { return m_device; }
    // True when the buffer holds no elements: an image, or never sized.
    bool isInteropBuffer() const { return m_buffer->getSize() == 0; }

private:
    // An image is there to read from only when the buffer holds one.
    bool isImage() const { return isInteropBuffer() && m_buffer->isAllocated() && m_buffer->getHandle(); }
    bool holdsPixels() const
    {
        return m_buffer->isAllocated() && static_cast<uint64_t>(m_buffer->getSize()) >= getPixelCount();
    }
    int64_t pixelBytes() const { return static_cast<int64_t>(getPixelCount() * sizeof(T)); }

    kvn::Device* m_device;
    std::unique_ptr<kvn::Buffer<T>> m_buffer;
};

extern template class FrameBufferGpuBase<float4, pixel_f4>;
extern template class FrameBufferGpuBase<half4, pixel_half4>;
extern template class FrameBufferGpuBase<u8x4, pixel_u8x4>;
} // namespace Tarnel
