/*
 * Tests a copy's range against the buffer's size.
 */
#include "kvn/CopyRange.h"

#include "kvn/Log.h"

namespace kvn
{
bool checkCopyRange(const BufferBase* buffer, int64_t offset, int64_t bytes)
{
    if (bytes == 0) return false;
    // Comparing with m_size - offset avoids the overflow that offset + bytes could have: size 100
    // and offset 90 leave room for 10 bytes.
    if (buffer && buffer->m_ptr && bytes > 0 && offset >= 0 && offset <= buffer->m_size &&
        bytes <= buffer->m_size - offset)
        return true;
    log(LOG_CAT_ERROR, "Copy refused: %lld bytes at offset %lld outside a buffer of %lld bytes\n",
        static_cast<long long>(bytes), static_cast<long long>(offset),
        static_cast<long long>(buffer ? buffer->m_size : 0));
    return false;
}
} // namespace kvn
