/*
 * Sub-allocates one device buffer through a list of free segments that allocate takes from, free
 * returns to and gc compacts. The list can be out of order between merges, since allocate fills a
 * gap with the last entry, so gc sorts before it joins neighbours. resize either adds the new tail
 * to the list or rebuilds it as one segment.
 */
#include "Gpu/DeviceMemManager.h"

#include "Base/LogWriter.h"

#include <algorithm>

namespace Tarnel
{
DeviceMemManager::DeviceMemManager(kvn::Device* device, unsigned memoryType)
    : m_device(device), m_memoryType(memoryType)
{
    resize(kInitialSize, false);
}

DeviceMemManager::~DeviceMemManager() = default;

unsigned long long DeviceMemManager::getMemSize() const
{
    return m_buffer ? static_cast<unsigned long long>(m_buffer->getByteSize()) : 0;
}

MemSegment DeviceMemManager::allocate(unsigned long long size, unsigned long long value)
{
    for (uint64_t i = 0; i < m_freeList.getSize(); ++i)
    {
        MemSegment& free = m_freeList[i];
        if (free.size < size) continue;
        MemSegment result;
        // With 16 bytes free, a request for 10 (10 x 1.2 = 12) splits the segment and leaves 6,
        // while one for 14 (16.8) takes all 16, so result.size can exceed the requested size.
        if (static_cast<float>(size) * 1.2f > static_cast<float>(free.size))
        {
            result = free;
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
        return result;
    }
    return MemSegment{nullptr, 0, 0, 0};
}

void DeviceMemManager::free(MemSegment& segment)
{
    if (segment.buffer && segment.buffer == m_buffer.get() && segment.size > 0)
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
        // out never passes the entries already read, so the list is compacted in place: {0, 16},
        // {16, 8}, {32, 8} as offset and size become {0, 24}, {32, 8}.
        MemSegment run = m_freeList[i++];
        while (i < m_freeList.getSize() && m_freeList[i].offset == run.offset + run.size) run.size += m_freeList[i++].size;
        m_freeList[out++] = run;
    }
    m_freeList.setSize(out);
}

void DeviceMemManager::resetFreeList()
{
    m_freeList.clear();
    if (getMemSize() > 0) m_freeList.pushBack(MemSegment{m_buffer.get(), 0, getMemSize(), 0});
}

bool DeviceMemManager::resize(unsigned long long newSize, bool keepContents)
{
    if (!m_buffer)
    {
        // Created once and kept across later resizes, so the pointer stored in handed-out segments
        // still matches in free.
        m_buffer = std::make_unique<kvn::Buffer<char>>();
        m_buffer->allocate(m_device, 0, kvn::BufferBase::BUFFER_DEFAULT, static_cast<int32_t>(m_memoryType));
    }
    const unsigned long long oldSize = getMemSize();
    if (keepContents && m_buffer->isAllocated() && newSize <= oldSize) return false;

    kvn::DeviceUtils::waitForCompletion(m_device);
    const bool hadMemory = m_buffer->isAllocated();
    const bool grown = newSize > 0 && newSize <= static_cast<unsigned long long>(INT64_MAX) &&
                       m_buffer->setSize(static_cast<int64_t>(newSize), keepContents);
    // The buffer logs its failed reallocations itself.
    if (!grown && !hadMemory && newSize > 0) LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");

    if (keepContents && hadMemory)
    {
        if (!grown) return false;
        // Growing from 16 to 64 bytes adds {16, 48}; gc then joins it to a free segment that ends
        // at 16.
        m_freeList.pushBack(MemSegment{m_buffer.get(), oldSize, getMemSize() - oldSize, 0});
        gc();
    }
    else
        resetFreeList();
    return m_buffer->isAllocated();
}
} // namespace Tarnel
