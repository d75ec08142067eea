#include "Common/FrameBufferHost.h"

#include <cstring>

namespace TarnelNext
{
template <typename T, typename Conv>
void FrameBufferHostBase<T, Conv>::setSize(int width, int height)
{
    m_pixels.setSize(width, height);
    if (!m_sampleCounts.setSize(Tarnel::pixelCount(width, height)))
    {
        m_sampleCounts.setSize(0);
        width = height = 0;
        m_pixels.setSize(width, height);
    }
    FrameBufferBase::setSize(width, height);
    // New pixels start black with no samples, never with what the memory held.
    clear();
}

template <typename T, typename Conv>
void FrameBufferHostBase<T, Conv>::clear()
{
    m_pixels.clear();
    if (m_sampleCounts.getSize())
        std::memset(m_sampleCounts.getPtr(), 0, m_sampleCounts.getSize() * sizeof(uint32_t));
    m_spp = 0;
    m_jobStart = 0;
}

template class FrameBufferHostBase<float4, f4_f4>;
} // namespace TarnelNext
