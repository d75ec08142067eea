/*
 * Serves bytes in one of two modes fixed at construction: a borrowed range for reading, or an own
 * buffer that grows on write. Writing, reading and skipping share one position, so written bytes
 * can be read back only after reset.
 */
#include "Scene/DataStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <Base/Error.h>

namespace Tarnel
{
// A borrowed buffer is not copied and must outlive the stream and its clones. A size given with
// null data is ignored.
DataStream::DataStream(const void* data, uint64_t size)
    : m_ownsData(data == nullptr), m_external(static_cast<const uint8_t*>(data)), m_externalSize(data ? size : 0)
{
    if (m_ownsData)
    {
        m_buffer.reset(new uint8_t[kInitialSize]);
        m_logicalSize = kInitialSize;
        m_capacity = kInitialSize;
    }
}

void DataStream::grow(uint64_t newSize)
{
    if (m_capacity >= newSize && newSize != 0)
    {
        m_logicalSize = newSize;
        return;
    }
    // Doubling stops at the largest value instead of wrapping round to a small one.
    const uint64_t doubled = m_capacity > UINT64_MAX / 2 ? UINT64_MAX : 2 * m_capacity;
    const uint64_t bytes = newSize == 0 ? 1 : std::max(doubled, newSize);
    uint8_t* fresh = bytes <= SIZE_MAX ? new (std::nothrow) uint8_t[bytes] : nullptr;
    TN_ASSERT(fresh != nullptr, "stream buffer cannot grow", 4);
    if (m_buffer)
        std::memcpy(fresh, m_buffer.get(), std::min(m_capacity, bytes));
    m_buffer.reset(fresh);
    m_capacity = bytes;
    m_logicalSize = newSize;
}

void DataStream::write(const void* src, unsigned long long n)
{
    TN_ASSERT(m_ownsData, "write to a reading stream", 4);
    TN_ASSERT(n <= UINT64_MAX - m_position, "stream position overflows", 4);
    const uint64_t end = m_position + n;
    // A write that exactly fills the buffer also grows it: at position 8000, 192 bytes end at
    // 8192, so 16000 is requested and the capacity becomes 16384.
    if (end >= m_logicalSize)
        grow(std::max(m_position > UINT64_MAX / 2 ? UINT64_MAX : 2 * m_position, end));
    if (n != 0)
        std::memcpy(m_buffer.get() + m_position, src, n);
    m_position = end;
    // Overwriting after a reset must not shorten what can be read: 100 bytes, a reset and 10 more
    // leave this at 100.
    m_written = std::max(m_written, end);
}

unsigned long long DataStream::getRemaining() const
{
    const uint64_t limit = readLimit();
    return m_position < limit ? limit - m_position : 0;
}

void DataStream::read(void* dst, unsigned long long n)
{
    TN_ASSERT(n <= getRemaining(), "read past the end of the stream", 4);
    if (n != 0)
        std::memcpy(dst, data() + m_position, n);
    m_position += n;
}

void DataStream::skip(unsigned long long n)
{
    TN_ASSERT(n <= getRemaining(), "skip past the end of the stream", 4);
    m_position += n;
}

StreamBase* DataStream::clone() const
{
    return m_ownsData ? new DataStream() : new DataStream(m_external, m_externalSize);
}
} // namespace Tarnel
