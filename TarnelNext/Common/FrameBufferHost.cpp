/*
 * Resizes and clears two host arrays that run in parallel, pixels and sample counts, along with
 * the sample total and resume point that describe them.
 */
#include "Common/FrameBufferHost.h"

#include <cstring>

namespace TarnelNext
{
template <typename T, typename Conv>
void FrameBufferHostBase<T, Conv>::setSize(int width, int height)
{
    // Taken before resizing, since only entries beyond these lengths are new and need zeroing:
    // growing from 4 to 6 pixels clears the last two.
    const uint64_t oldPixels = m_pixels.getPixels().getSize();
    const uint64_t oldCounts = m_sampleCounts.getSize();
    m_pixels.setSize(width, height);
    if (!m_sampleCounts.setSize(Tarnel::pixelCount(width, height)))
    {
        // Drops both arrays to 0 x 0 together, so pixels never remain without matching counts.
        m_sampleCounts.setSize(0);
        width = height = 0;
        m_pixels.setSize(width, height);
    }
    // Elements that growth adds start black with no samples; the old ones
    // stay as they were.
    const uint64_t pixels = m_pixels.getPixels().getSize();
    if (pixels > oldPixels)
        std::memset(static_cast<void*>(m_pixels.begin() + oldPixels), 0, (pixels - oldPixels) * sizeof(T));
    const uint64_t counts = m_sampleCounts.getSize();
    if (counts > oldCounts)
        std::memset(m_sampleCounts.getPtr() + oldCounts, 0, (counts - oldCounts) * sizeof(uint32_t));
    FrameBufferBase::setSize(width, height);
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

// The bodies are in this file, so this instantiation supplies what the header's extern template
// declaration promises.
template class FrameBufferHostBase<float4, f4_f4>;
} // namespace TarnelNext
