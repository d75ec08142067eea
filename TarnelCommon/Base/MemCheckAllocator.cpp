/*
 * Wraps malloc so that bytes in use and their peak can be read at any time. Each block carries its
 * total size in a header and its start address just before the caller's area; deallocate follows
 * that address back to the header and subtracts exactly what allocate added. The counters include
 * the 40 bytes of overhead per block.
 */
#include "Base/MemCheckAllocator.h"

#include "Base/LogWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tarnel
{
std::atomic<uint32_t> MemCheckAllocator::s_uid{0};

namespace
{
struct BlockHeader
{
    const char* m_tag;
    uint32_t m_totalSize;
    uint16_t m_uid;
    uint16_t m_check;
};
static_assert(sizeof(BlockHeader) == 16);
} // namespace

void* MemCheckAllocator::allocate(size_t size, const char* tag, unsigned)
{
    // The size field is 32 bits wide: larger blocks are refused like an
    // exhausted heap instead of being recorded with a wrong size.
    void* block = nullptr;
    const bool fits = size <= UINT32_MAX - kOverhead;
    // This sum may wrap for a huge size, but it is used only when fits holds. The largest accepted
    // size, UINT32_MAX - 40, gives a total of UINT32_MAX, which the header field can still hold.
    const size_t total = headerSize() + size + 24;
    if (fits) block = std::malloc(total);
    if (!block)
    {
        LogWriter::getInstance().print(LOG_BASE, "Memory Allocation Error (%3.2fMB allocation)\n",
                                       static_cast<float>(size) / 1024.f / 1024.f);
        return nullptr;
    }

    BlockHeader header{tag, static_cast<uint32_t>(total),
                       static_cast<uint16_t>(s_uid.fetch_add(1, std::memory_order_relaxed)),
                       kCheckWord};
    std::memcpy(block, &header, sizeof(header));
    raisePeak(m_currentUsage.fetch_add(static_cast<int64_t>(total)) + static_cast<int64_t>(total));

    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    // Leaves room for header and back pointer, then rounds up to 16. A start of 0x1000 gives
    // 0x1027, rounded down to 0x1020, with the back pointer at 0x1018. The user area begins at
    // most 39 bytes in, so size bytes fit within the total.
    const uintptr_t user = (start + headerSize() + 8 + 15) & ~uintptr_t(15);
    std::memcpy(reinterpret_cast<void*>(user - 8), &start, sizeof(start));
    return reinterpret_cast<void*>(user);
}

void MemCheckAllocator::deallocate(void* p)
{
    if (!p) return;
    uintptr_t start;
    // Only a pointer returned by allocate has the block start stored in the 8 bytes before it.
    std::memcpy(&start, static_cast<char*>(p) - 8, sizeof(start));
    void* block = reinterpret_cast<void*>(start);
    BlockHeader header;
    std::memcpy(&header, block, sizeof(header));
    raisePeak(m_currentUsage.fetch_sub(header.m_totalSize) - header.m_totalSize);
    std::free(block);
}

void MemCheckAllocator::raisePeak(int64_t usage)
{
    int64_t peak = m_peakUsage.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored an equal or
    // higher value.
    while (usage > peak && !m_peakUsage.compare_exchange_weak(peak, usage, std::memory_order_relaxed))
    {
    }
}

AllocatorBase::Marker MemCheckAllocator::getMarker() const
{
    return Marker{static_cast<int32_t>(getCurrentUsage())};
}

bool MemCheckAllocator::checkError(const Marker& a, const Marker& b) const
{
    if (a == b) return true;
    LogWriter::getInstance().print(LOG_BASE, "MemCheckAllocator::checkError %d, %d\n", a.m_value,
                                   b.m_value);
    return false;
}

void MemCheckAllocator::printStatistics() const
{
    const float p = static_cast<float>(getPeakUsage()) / 1000.f;
    // 2,500,000 bytes print as 2.50MB; exactly 1,000,000 still print as 1000.00KB.
    if (p / 1000.f > 1.f)
        std::printf("Max Memory Usage: %3.2fMB\n", p / 1000.f);
    else
        std::printf("Max Memory Usage: %3.2fKB\n", p);
}
} // namespace Tarnel
