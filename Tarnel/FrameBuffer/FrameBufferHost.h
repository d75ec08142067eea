#pragma once

// Tarnel::FrameBufferHostBase: a frame buffer whose pixels live in a host
// array of the storage type T, converted to and from float4 through Conv.
// The CPU world accumulates in place through begin().
#include "FrameBuffer/FrameBufferBase.h"
#include "FrameBuffer/PixelConversion.h"

#include <Base/Array.h>

#include <cstring>

namespace Tarnel
{
template <typename T, typename Conv>
class FrameBufferHostBase : public FrameBufferBase
{
public:
    explicit FrameBufferHostBase(int32_t pixelFormat) : FrameBufferBase(pixelFormat | kHostFlag) {}

    // The array takes w * h elements: growth keeps the old elements in place
    // (as elements, not rows), storage never shrinks while the size is not
    // 0, and 0 leaves a one-element block. When the memory cannot be had the
    // frame buffer becomes 0 x 0, so no later call indexes storage it lacks.
    // Negative sizes count as 0.
    void setSize(int width, int height) override
    {
        if (width < 0 || height < 0) width = height = 0;
        const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        if (!m_pixels.setSize(n))
        {
            m_pixels.setSize(0);
            width = height = 0;
        }
        m_width = width;
        m_height = height;
    }

    void read(int x0, int x1, int y0, int y1, float* dst) override
    {
        if (holdsRect(x0, x1, y0, y1)) readRect<T, Conv>(m_pixels.getPtr(), m_width, x0, x1, y0, y1, dst);
    }
    void write(int x0, int x1, int y0, int y1, const float* src) override
    {
        if (holdsRect(x0, x1, y0, y1)) writeRect<T, Conv>(m_pixels.getPtr(), m_width, x0, x1, y0, y1, src);
    }
    // Zeroes every element of the array (count * sizeof(T) bytes).
    void clear() override
    {
        if (m_pixels.getSize()) std::memset(static_cast<void*>(m_pixels.getPtr()), 0, m_pixels.getSize() * sizeof(T));
    }

    T* begin() { return m_pixels.getPtr(); }
    const T* begin() const { return m_pixels.getPtr(); }
    const Array<T, 128, DefaultAllocator>& getPixels() const { return m_pixels; }

private:
    // A rectangle the array holds; anything else (including an empty one)
    // moves nothing.
    bool holdsRect(int x0, int x1, int y0, int y1) const
    {
        return rectInside(x0, x1, y0, y1) && getPixelCount() <= m_pixels.getSize();
    }

    Array<T, 128, DefaultAllocator> m_pixels;
};

extern template class FrameBufferHostBase<float4, pixel_f4>;
extern template class FrameBufferHostBase<half4, pixel_half4>;
extern template class FrameBufferHostBase<u8x4, pixel_u8x4>;
} // namespace Tarnel
