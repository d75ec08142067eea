/*
 * Divides one device buffer into segments; apart from resize and setBuffer, the code only edits
 * offsets and sizes held on the host. Segments pass from the free list to the caller in allocate
 * and return in free, which now and then calls gc to join neighbours. The constructor already goes
 * through resize, which creates the buffer and, by way of resetFreeList, the first free segment.
 * The free list has no fixed order between calls, so code that needs neighbours side by side must
 * sort it first.
 */
#include "kvn/DeviceMemManager.h"

#include "Base/LogWriter.h"

#include <algorithm>

namespace Tarnel
{
DeviceMemManager::DeviceMemManager(kvn::Device* device, unsigned memoryType)
    : m_device(device), m_memoryType(memoryType)
{
    resize(kInitialSize, false);
    m_growSize = kGrowSize;
}

DeviceMemManager::~DeviceMemManager() = default;

unsigned long long DeviceMemManager::getMemSize() const
{
    return m_buffer ? static_cast<unsigned long long>(m_buffer->getByteSize()) : 0;
}

MemSegment DeviceMemManager::allocate(unsigned long long size, unsigned long long value)
{
    if (size == 0) return MemSegment{nullptr, 0, 0, 0};
    for (uint64_t i = 0; i < m_freeList.getSize(); ++i)
    {
        MemSegment& free = m_freeList[i];
        if (free.size < size) continue;
        MemSegment result;
        // In the first form a request for 100 bytes takes a 110-byte segment whole, because 120
        // exceeds 110, and no 10-byte sliver is left over. A 200-byte segment is split and keeps
        // 100 bytes at an offset 100 higher.
        const bool whole = kTracksSegments ? free.size == size
                                           : static_cast<float>(size) * 1.2f > static_cast<float>(free.size);
        if (whole)
        {
            result = free;
            // The last entry fills the gap, so removal moves one element but breaks the offset
            // order.
            free = m_freeList.back();
            m_freeList.popBack();
        }
        else
        {
            result = {free.buffer, free.offset, size, 0};
            free.offset += size;
            free.size -= size;
        }
        result.value = value;
        if constexpr (kTracksSegments) m_allocated.insert(result);
        return result;
    }
    return MemSegment{nullptr, 0, 0, 0};
}

void DeviceMemManager::free(MemSegment& segment)
{
    bool taken = segment.buffer && segment.buffer == m_buffer && segment.size > 0;
    // Offset and size must come back as they were handed out to be found in the set; value may
    // differ, since the comparison leaves it out.
    if constexpr (kTracksSegments)
        taken = taken && m_allocated.erase(segment) == 1;
    if (taken)
    {
        m_freeList.pushBack(segment);
        if (m_freeList.getSize() % 10 == 0) gc();
    }
    segment = MemSegment{nullptr, 0, 0, 0};
}

void DeviceMemManager::sortByOffset()
{
    // Full 64-bit offsets: buffers beyond 4 GiB order and merge correctly.
    std::sort(m_freeList.begin(), m_freeList.end(),
              [](const MemSegment& a, const MemSegment& b) { return a.offset < b.offset; });
}

void DeviceMemManager::optimize() { sortByOffset(); }

void DeviceMemManager::gc()
{
    sortByOffset();
    uint64_t out = 0;
    for (uint64_t i = 0; i < m_freeList.getSize();)
    {
        // Joins in place: out never passes i, so unread entries are not overwritten. Free runs
        // 0+16, 16+32 and 64+8 become 0+48 and 64+8.
        MemSegment run = m_freeList[i++];
        while (i < m_freeList.getSize() && m_freeList[i].offset == run.offset + run.size) run.size += m_freeList[i++].size;
        m_freeList[out++] = run;
    }
    m_freeList.setSize(out);
}

void DeviceMemManager::resetFreeList()
{
    m_freeList.clear();
    m_allocated.clear();
    if (getMemSize() > 0) m_freeList.pushBack(MemSegment{m_buffer, 0, getMemSize(), 0});
}

bool DeviceMemManager::resize(unsigned long long newSize, bool keepContents)
{
    if (!m_buffer)
    {
        m_ownedBuffer = std::make_unique<kvn::Buffer<char>>();
        m_buffer = m_ownedBuffer.get();
        m_buffer->allocate(m_device, 0, kvn::BufferBase::BUFFER_DEFAULT, static_cast<int32_t>(m_memoryType));
    }
    const unsigned long long oldSize = getMemSize();
    if constexpr (kTracksSegments)
    {
        // The buffer never shrinks; with nothing handed out, all of it is free.
        if (m_buffer->isAllocated() && newSize < oldSize)
        {
            if (m_allocated.empty()) resetFreeList();
            return true;
        }
    }
    else if (keepContents && m_buffer->isAllocated() && newSize <= oldSize)
        return false;

    // Work already queued may still use the old memory, which setSize can replace.
    kvn::DeviceUtils::waitForCompletion(m_device);
    const bool hadMemory = m_buffer->isAllocated();
    const bool grown = newSize > 0 && newSize <= static_cast<unsigned long long>(INT64_MAX) &&
                       m_buffer->setSize(static_cast<int64_t>(newSize), keepContents);
    // The buffer logs its failed reallocations itself.
    if (!grown && !hadMemory && newSize > 0) LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");

    if (keepContents && hadMemory)
    {
        if (!grown) return false;
        if (getMemSize() > oldSize)
        {
            // Growing from 16 to 1024 bytes adds offset 16, size 1008, and gc joins it to a free
            // segment that ended at 16.
            m_freeList.pushBack(MemSegment{m_buffer, oldSize, getMemSize() - oldSize, 0});
            gc();
        }
    }
    else
        resetFreeList();
    return m_buffer->isAllocated();
}

void DeviceMemManager::setBuffer(kvn::Buffer<char>* buffer)
{
    m_ownedBuffer.reset();
    m_buffer = buffer;
}
} // namespace Tarnel
