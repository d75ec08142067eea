#include "FrameBufferPixels.h"

#include <cstdlib>
#include <new>

void FrameBufferPixels::FreeDeleter::operator()(float* p) const noexcept
{
    std::free(p);
}

FrameBufferPixels::FrameBufferPixels(uint32_t width, uint32_t height)
    : m_width(width)
    , m_height(height)
    , m_pixelCount(static_cast<size_t>(width) * height) // two 32-bit factors: exact in 64 bits
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(m_pixelCount, kChannels * sizeof(float), &bytes))
        throw std::bad_alloc();
    // calloc hands large blocks over as fresh zero pages: the zero fill costs
    // nothing until the engine writes. One byte for an empty frame buffer, so
    // Data() is never null.
    m_data.reset(static_cast<float*>(std::calloc(bytes == 0 ? 1 : bytes, 1)));
    if (!m_data)
        throw std::bad_alloc();
}
