/*
 * Serves fixed-size cache lines out of texture bytes that stay in the caller's memory.
 * createDiskCache fills two parallel arrays, indexed by texture, which both request paths read.
 * request copies one line straight into the host line block, while requestBatch picks slots first
 * and copies the lines of a texture together once the texture changes or the batch ends. Both
 * stamp the header of the slot they fill, and that header is what marks the line as present.
 */
#include "Common/FileCacheMem.h"

#include "Common/LogWriter.h"

#include <algorithm>
#include <cstring>

namespace TarnelNext
{
FileCacheMem::FileCacheMem()
{
    m_textureData.clear();
    m_textureSizes.clear();
    m_pending.clear();
}

FileCacheMem::~FileCacheMem() = default;

bool FileCacheMem::createDiskCache(unsigned long long textureIndex, const char*, const void* bytes,
                                   unsigned long long byteSize)
{
    if (textureIndex >= kMaxTextures || byteSize > 0xFFFFFFFFull)
    {
        LogWriter::getInstance().print(LOG_ERROR, "FileCacheMem: texture %llu of %llu bytes refused\n", textureIndex,
                                       byteSize);
        return false;
    }
    const uint64_t old = m_textureData.getSize();
    if (old <= textureIndex)
    {
        // The two arrays must keep equal lengths, because holds checks an index against
        // m_textureData only and then reads m_textureSizes with it. If either cannot grow, both
        // return to the old length.
        if (!m_textureData.setSize(textureIndex + 1) || !m_textureSizes.setSize(textureIndex + 1))
        {
            m_textureData.setSize(old);
            m_textureSizes.setSize(old);
            LogWriter::getInstance().print(LOG_ERROR, "FileCacheMem: texture %llu not registered\n", textureIndex);
            return false;
        }
        // Indices may arrive in any order. Registering texture 5 when two are known leaves 2, 3
        // and 4 as null entries, which holds rejects until they are registered themselves.
        for (uint64_t i = old; i < textureIndex; ++i)
        {
            m_textureData[i] = nullptr;
            m_textureSizes[i] = 0;
        }
    }
    m_textureData[textureIndex] = static_cast<const unsigned char*>(bytes);
    m_textureSizes[textureIndex] = bytes ? static_cast<uint32_t>(byteSize) : 0;
    return true;
}

bool FileCacheMem::holds(uint32_t texture, uint64_t offset) const
{
    // The range test has to come first, since the other two index the arrays.
    return texture < m_textureData.getSize() && m_textureData[texture] && offset < m_textureSizes[texture];
}

int FileCacheMem::request(const Request& r)
{
    if (!m_lineStore || !holds(r.m_textureIndex, r.m_offset)) return 0;
    const uint32_t slot = getTargetCacheLine(r);
    if (slot == kNoLine) return 0;
    // Rounds down to the start of the line. With lines of 4096 bytes, offset 10000 gives start
    // 8192; in a texture of 10100 bytes only 1908 are left, so the copy stops there and the tail
    // of the slot keeps its old content.
    const uint32_t start = r.m_offset - r.m_offset % m_lineSizeBytes;
    const uint32_t left = m_textureSizes[r.m_textureIndex] - start;
    std::memcpy(m_lineStore + getCacheLineOffset(slot), m_textureData[r.m_textureIndex] + start,
                std::min(left, m_lineSizeBytes));
    ++m_loadCount;
    *getHeader(slot) = getHeader(r.m_textureIndex, r.m_offset);
    return 1;
}

void FileCacheMem::flushPending(uint32_t texture, unsigned* lineSlots, unsigned char*& lineBytes, uint32_t& served)
{
    for (uint64_t i = 0; i < m_pending.getSize(); ++i)
    {
        const Pending& p = m_pending[i];
        // Every pending start was checked against the texture's size.
        const uint32_t left = m_textureSizes[texture] - p.m_start;
        std::memcpy(lineBytes, m_textureData[texture] + p.m_start, std::min(left, m_lineSizeBytes));
        lineSlots[served] = p.m_slot;
        // Advances by a whole line even after a short copy, so the n-th staged block always
        // belongs to the n-th entry of lineSlots.
        lineBytes += m_lineSizeBytes;
        ++served;
    }
    m_pending.clear();
}

uint32_t FileCacheMem::requestBatch(const Request* requests, int numRequests, unsigned* lineSlots,
                                    unsigned char* lineBytes, unsigned long long* headers)
{
    if (numRequests < 1 || !requests) return 0;
    m_pending.clear();
    uint32_t current = kNoLine;
    uint32_t served = 0;
    for (int i = 0; i < numRequests; ++i)
    {
        const Request& r = requests[i];
        if (r.m_textureIndex != current)
        {
            // Pending entries carry no texture index, so they must be copied before current moves
            // on to another texture.
            if (current != kNoLine) flushPending(current, lineSlots, lineBytes, served);
            current = r.m_textureIndex;
        }
        if (m_lineSizeBytes == 0) continue;
        const uint32_t start = r.m_offset - r.m_offset % m_lineSizeBytes;
        // Tests the start of the line, not the requested offset as request does. In a texture of
        // 10100 bytes with 4096-byte lines, offset 11000 is still served here, because its line
        // starts at 8192.
        if (!holds(r.m_textureIndex, start))
        {
            const int size = r.m_textureIndex < m_textureSizes.getSize()
                                 ? static_cast<int>(m_textureSizes[r.m_textureIndex])
                                 : -1;
            LogWriter::getInstance().print(LOG_DEBUG,
                                           "shouldn't happen. debug me. [fileIdx:%d, requestOffset:%d, fileSize:%d]\n",
                                           static_cast<int>(r.m_textureIndex), static_cast<int>(start), size);
            continue;
        }
        const uint32_t slot = getTargetCacheLine(r);
        if (slot == kNoLine) continue;
        // On failure the slot's header has not been stamped yet, so it does not announce a line
        // that was never copied. Lines already pending are still flushed after the loop.
        if (!m_pending.pushBack({slot, start})) break;
        const unsigned long long h = getHeader(r.m_textureIndex, r.m_offset);
        // At once, so later requests of the batch see the slot filled and
        // stamped with the current pass.
        *getHeader(slot) = h;
        // The entry just pushed is counted in m_pending but not in served. With 3 served and 2
        // pending the index is 4, the same place flushPending will give its slot in lineSlots.
        headers[served + m_pending.getSize() - 1] = h;
    }
    if (current != kNoLine) flushPending(current, lineSlots, lineBytes, served);
    return served;
}
} // namespace TarnelNext
