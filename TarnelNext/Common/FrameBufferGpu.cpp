/*
 * Keeps the pixels in one device buffer and moves rectangles row by row, because a row of the
 * rectangle is contiguous in the buffer but successive rows are a full frame width apart. The
 * stored width and height describe what was really allocated, so inside can rely on them to bound
 * each copy.
 */
#include "Common/FrameBufferGpu.h"

#include "kvn/Device.h"

namespace TarnelNext
{
void FrameBufferGpuBase::setSize(int width, int height)
{
    // Widened before multiplying, as 65536 x 65536 would overflow an int.
    const int64_t pixels = width > 0 && height > 0 ? int64_t(width) * height : 0;
    if (!m_device || pixels == 0)
    {
        m_buffer.release();
        FrameBufferBase::setSize(0, 0);
        return;
    }
    m_buffer.allocate(m_device, pixels, kvn::BufferBase::BUFFER_DEFAULT, kMemoryTag);
    // A buffer that came out too small is recorded as 0 x 0, which makes inside turn down later
    // transfers.
    if (m_buffer.getSize() < pixels)
        width = height = 0;
    FrameBufferBase::setSize(width, height);
}

bool FrameBufferGpuBase::inside(int x0, int x1, int y0, int y1) const
{
    return m_device && x0 >= 0 && y0 >= 0 && x1 > x0 && y1 > y0 && x1 <= m_width && y1 <= m_height;
}

void FrameBufferGpuBase::read(int x0, int x1, int y0, int y1, float* dst)
{
    if (!dst || !inside(x0, x1, y0, y1))
        return;
    // A pixel is 16 bytes. With a width of 100, x0 = 10 and y = 2, the row starts at byte (200 +
    // 10) * 16 = 3360.
    const int64_t rowBytes = int64_t(x1 - x0) * 16;
    for (int y = y0; y < y1; ++y)
        m_device->copyD2H(dst + int64_t(y - y0) * (x1 - x0) * 4, &m_buffer, rowBytes, (int64_t(y) * m_width + x0) * 16,
                          nullptr);
    m_device->waitForCompletion();
}

void FrameBufferGpuBase::write(int x0, int x1, int y0, int y1, const float* src)
{
    if (!src || !inside(x0, x1, y0, y1))
        return;
    const int64_t rowBytes = int64_t(x1 - x0) * 16;
    for (int y = y0; y < y1; ++y)
        m_device->copyH2D(&m_buffer, src + int64_t(y - y0) * (x1 - x0) * 4, rowBytes,
                          (int64_t(y) * m_width + x0) * 16, nullptr);
    m_device->waitForCompletion();
}

void FrameBufferGpuBase::clear()
{
    if (m_device && m_buffer.getSize() > 0)
    {
        m_device->clear(&m_buffer);
        m_device->waitForCompletion();
    }
}
} // namespace TarnelNext
