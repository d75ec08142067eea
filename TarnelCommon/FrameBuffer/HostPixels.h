#pragma once

// The pixels of a host frame buffer, shared by both engines' host frame
// buffers: a row-major array of the storage type T (pixel (x, y) at
// x + y * width), converted to and from the float4 pixels that cross the
// frame-buffer interface through Conv (FrameBuffer/PixelConversion.h).
//
// Rectangles are half-open, [x0, x1) x [y0, y1), with a caller array of
// (x1 - x0) * (y1 - y0) pixels of four floats, rows packed from row y0. A
// rectangle that is empty or does not lie inside the frame buffer moves
// nothing.
#include "Base/Array.h"

#include <cstdint>
#include <cstring>

namespace Tarnel
{
// Copies [x0, x1) x [y0, y1) of a row-major storage of the given row stride
// out of or into a packed float4 array through Conv. Nothing happens for an
// empty rectangle; callers check that the rectangle lies in the storage.
template <typename T, typename Conv>
void readRect(const T* storage, int stride, int x0, int x1, int y0, int y1, float* dst)
{
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; ++y)
    {
        const T* row = storage + static_cast<int64_t>(y) * stride;
        for (int x = x0; x < x1; ++x, dst += 4) Conv::toFloat4(row[x], dst);
    }
}

template <typename T, typename Conv>
void writeRect(T* storage, int stride, int x0, int x1, int y0, int y1, const float* src)
{
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; ++y)
    {
        T* row = storage + static_cast<int64_t>(y) * stride;
        for (int x = x0; x < x1; ++x, src += 4) row[x] = Conv::toStorage(src);
    }
}

// A non-empty rectangle inside width x height.
inline bool rectInside(int width, int height, int x0, int x1, int y0, int y1)
{
    return 0 <= x0 && x0 < x1 && x1 <= width && 0 <= y0 && y0 < y1 && y1 <= height;
}

// The pixel count of a size; 0 for negative sizes.
inline uint64_t pixelCount(int width, int height)
{
    if (width <= 0 || height <= 0) return 0;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

template <typename T, typename Conv>
class HostPixels
{
public:
    // The array takes width * height elements the way Array::setSize grows:
    // old elements stay in place (as elements, not rows), storage never
    // shrinks while the count is not 0, and 0 leaves a one-element block.
    // Negative sizes count as 0 x 0. When the memory cannot be had the size
    // becomes 0 x 0, so no later call indexes storage the array lacks.
    void setSize(int& width, int& height)
    {
        if (width < 0 || height < 0) width = height = 0;
        if (!m_pixels.setSize(pixelCount(width, height)))
        {
            m_pixels.setSize(0);
            width = height = 0;
        }
    }

    // True when the rectangle lies in width x height and the array holds
    // that size.
    bool holds(int width, int height, int x0, int x1, int y0, int y1) const
    {
        return rectInside(width, height, x0, x1, y0, y1) && pixelCount(width, height) <= m_pixels.getSize();
    }
    void read(int width, int height, int x0, int x1, int y0, int y1, float* dst) const
    {
        if (holds(width, height, x0, x1, y0, y1)) readRect<T, Conv>(m_pixels.getPtr(), width, x0, x1, y0, y1, dst);
    }
    void write(int width, int height, int x0, int x1, int y0, int y1, const float* src)
    {
        if (holds(width, height, x0, x1, y0, y1)) writeRect<T, Conv>(m_pixels.getPtr(), width, x0, x1, y0, y1, src);
    }
    // Zeroes every element of the array (count * sizeof(T) bytes).
    void clear()
    {
        if (m_pixels.getSize()) std::memset(static_cast<void*>(m_pixels.getPtr()), 0, m_pixels.getSize() * sizeof(T));
    }

    T* begin() { return m_pixels.getPtr(); }
    const T* begin() const { return m_pixels.getPtr(); }
    const Array<T, 128, DefaultAllocator>& getPixels() const { return m_pixels; }

private:
    Array<T, 128, DefaultAllocator> m_pixels;
};
} // namespace Tarnel
