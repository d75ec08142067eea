/*
 * Serves cache lines by copying them from registered texel pointers. createDiskCache fills two
 * parallel arrays, pointer and size by file index, and has to run for an index before the request
 * methods can find its data. Both request paths take a slot from getTargetCacheLine and fetch
 * through copyLine; request fills the host line storage, while requestBatch fills the staging
 * buffer.
 */
#include "Cache/FileCacheMem.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>

#include <cstring>
#include <new>

namespace Tarnel
{
namespace
{
constexpr const char* kSource = "Cache/FileCacheMem";
constexpr uint64_t kMaxFileIndex = 1ull << 28; // what a line header can carry
} // namespace

FileCacheMem::FileCacheMem()
{
    m_data.clear();
    m_sizes.clear();
}

FileCacheMem::~FileCacheMem() = default;

uint32_t FileCacheMem::createDiskCache(uint64_t index, const char*, const void* data, uint64_t size)
{
    TN_ASSERT(index < kMaxFileIndex, "cache file index out of range", 4);
    TN_ASSERT(size <= 0xFFFFFFFFull, "cache file larger than 4 GiB", 4);
    const uint64_t old = m_data.getSize();
    // Indices may arrive out of order, so growing can leave a gap; gap entries get null and 0,
    // which copyLine refuses. Registering index 5 in arrays of size 2 clears 2 to 4, and entry 5
    // is set below.
    if (old <= index)
    {
        if (!m_data.setSize(index + 1) || !m_sizes.setSize(index + 1)) throw std::bad_alloc();
        for (uint64_t i = old; i < index; ++i)
        {
            m_data[i] = nullptr;
            m_sizes[i] = 0;
        }
    }
    m_data[index] = static_cast<const uint8_t*>(data);
    m_sizes[index] = static_cast<uint32_t>(size);
    return static_cast<uint32_t>(size);
}

bool FileCacheMem::copyLine(uint32_t file, uint64_t lineStart, uint8_t* dst) const
{
    if (file >= m_data.getSize() || !m_data[file] || lineStart >= m_sizes[file]) return false;
    // With 4096-byte lines and a size of 10000, the line at 8192 copies 1808 bytes and the rest of
    // dst stays as it was.
    const uint64_t left = m_sizes[file] - lineStart;
    std::memcpy(dst, m_data[file] + lineStart, left < m_cacheLineSize ? left : m_cacheLineSize);
    return true;
}

bool FileCacheMem::request(const Request& r)
{
    const uint32_t slot = getTargetCacheLine(r);
    if (slot == kNoLine) return false;
    const uint64_t lineStart = r.m_offset - r.m_offset % m_cacheLineSize;
    if (!copyLine(r.m_fileIndex, lineStart, m_cacheStorage + getCacheLineOffset(slot)))
        cacheError(kSource, "data && offset < size", "no texel data for this request", 3);
    getHeader(slot) = getHeader(r.m_fileIndex, r.m_offset);
    return true;
}

uint32_t FileCacheMem::requestBatch(const Request* requests, int count, uint32_t* lineSlots,
                                    const uint8_t* staging, uint64_t* headers)
{
    if (count <= 0) return 0;
    uint8_t* out = const_cast<uint8_t*>(staging);
    uint32_t issued = 0;
    // Each issued line is copied as it is chosen, in request order; the
    // source lines of one texture are contiguous, so consecutive requests of
    // one file read neighbouring memory.
    for (int k = 0; k < count; ++k)
    {
        const Request& r = requests[k];
        const uint32_t slot = getTargetCacheLine(r);
        // A request without a slot takes no staging position, so issued can lag behind k.
        if (slot == kNoLine) continue;
        const uint64_t header = getHeader(r.m_fileIndex, r.m_offset);
        getHeader(slot) = header;
        headers[issued] = header;
        lineSlots[issued] = slot;
        const uint64_t lineStart = r.m_offset - r.m_offset % m_cacheLineSize;
        if (!copyLine(r.m_fileIndex, lineStart, out + static_cast<uint64_t>(issued) * m_cacheLineSize))
        {
            LogWriter::getInstance().print(LOG_ERROR, "%s: no texel data for file %u (code 3)\n",
                                           kSource, r.m_fileIndex);
            // The failed line still counts as issued, which keeps lineSlots, headers and staging
            // in step.
            getHeader(slot) = 0;
            headers[issued] = 0;
        }
        ++issued;
    }
    return issued;
}
} // namespace Tarnel
