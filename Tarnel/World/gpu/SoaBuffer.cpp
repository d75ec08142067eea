/*
 * Manages a device buffer whose first 32 bytes describe the arrays behind them, with a host copy
 * in m_header. Construction and growth both pass through allocateFor, which sets the capacity word
 * and uploads the header, so the two copies agree.
 */
#include "World/gpu/SoaBuffer.h"

#include "ClKernels/SoaAccess.h"
#include "Utils/SoaUtils.h"

namespace Tarnel
{
void SoaBuffer::makeHeader(std::initializer_list<uint32_t> elementSizes, uint32_t n,
                           uint32_t (&header)[kHeaderWords])
{
    for (uint32_t& word : header) word = 0;
    // Word 0 holds the header size and the capacity, and each later word an element size with the
    // sum of the sizes before it. Sizes 16, 4, 8 give the pairs (16, 0), (4, 16), (8, 20).
    header[0] = gm::soaPackWord(kHeaderBytes, n);
    uint32_t prefix = 0;
    int a = 1;
    for (const uint32_t size : elementSizes)
    {
        if (a >= kHeaderWords) break;
        header[a++] = gm::soaPackWord(size, prefix);
        prefix += size;
    }
}

SoaBuffer::SoaBuffer(kvn::Device* device, std::initializer_list<uint32_t> elementSizes, uint32_t n, int32_t tag)
    : m_device(device), m_tag(tag)
{
    // Starts at capacity 0, which stays if n is too large and nothing is allocated.
    makeHeader(elementSizes, 0, m_header);
    for (const uint32_t size : elementSizes) m_elementBytes += size;
    if (n <= kMaxCapacity) allocateFor(n);
}

bool SoaBuffer::allocateFor(uint32_t n)
{
    // Widened before multiplying, since the product can pass 32 bits. 1000 elements of 28 bytes
    // take 28032 bytes with the header.
    m_buffer.allocate(m_device, static_cast<int64_t>(n) * m_elementBytes + kHeaderBytes, kvn::BufferBase::BUFFER_DEFAULT,
                      m_tag);
    m_header[0] = gm::soaPackWord(kHeaderBytes, isEmpty() ? 0 : n);
    if (isEmpty()) return false;
    m_device->copyH2D(&m_buffer, m_header, kHeaderBytes, 0, nullptr);
    m_device->waitForCompletion();
    return true;
}

bool SoaBuffer::reserve(uint32_t n)
{
    if (n > kMaxCapacity) return false;
    // The isEmpty test matters for n = 0, which an unallocated buffer would otherwise pass.
    if (n <= getCapacity() && !isEmpty()) return true;
    return allocateFor(n);
}

void SoaBuffer::clear()
{
    if (isEmpty()) return;
    // One kernel launch behind the header, not waited for; the device's
    // in-order queue puts it before the path tracer's later kernels.
    if (soaClear(m_device, &m_buffer)) return;
    // No kernel on this device: clear everything, then restore the header.
    m_device->clear(&m_buffer);
    // The full clear also wiped the header, so kernels would read capacity 0 without this upload.
    m_device->copyH2D(&m_buffer, m_header, kHeaderBytes, 0, nullptr);
    m_device->waitForCompletion();
}
} // namespace Tarnel
