#pragma once

// Tarnel::FrameBufferHostBase: a frame buffer whose pixels live in a host
// array of the storage type T, converted to and from float4 through Conv.
// The CPU world accumulates in place through begin().
#include "FrameBuffer/FrameBufferBase.h"
#include "FrameBuffer/PixelConversion.h"

#include <FrameBuffer/HostPixels.h>

namespace Tarnel
{
template <typename T, typename Conv>
class FrameBufferHostBase : public FrameBufferBase
{
public:
    explicit FrameBufferHostBase(int32_t pixelFormat) : FrameBufferBase(pixelFormat | kHostFlag) {}

    // See HostPixels::setSize: a size whose memory cannot be had becomes 0 x 0.
    void setSize(int width, int height) override
    {
        m_pixels.setSize(width, height);
        m_width = width;
        m_height = height;
    }

    // Rectangles outside the frame buffer move nothing.
    // Host memory cannot fail them: they always return true.
    bool read(int x0, int x1, int y0, int y1, float* dst) override
    {
        m_pixels.read(m_width, m_height, x0, x1, y0, y1, dst);
        return true;
    }
    bool write(int x0, int x1, int y0, int y1, const float* src) override
    {
        m_pixels.write(m_width, m_height, x0, x1, y0, y1, src);
        return true;
    }
    // Zeroes every element of the array (count * sizeof(T) bytes).
    bool clear() override
    {
        m_pixels.clear();
        return true;
    }

    T* begin() { return m_pixels.begin(); }
    const T* begin() const { return m_pixels.begin(); }
    const Array<T, 128, DefaultAllocator>& getPixels() const { return m_pixels.getPixels(); }

private:
    HostPixels<T, Conv> m_pixels;
};

extern template class FrameBufferHostBase<float4, pixel_f4>;
extern template class FrameBufferHostBase<half4, pixel_half4>;
extern template class FrameBufferHostBase<u8x4, pixel_u8x4>;
} // namespace Tarnel
