/*
 * Keeps the host-side tables of a set-associative cache of file lines and leaves the reading of
 * bytes to a derived class. configure must come first, since the lookups divide by the line size;
 * the line storage is handed in separately and must hold getCacheSize() bytes. Registering a
 * texture gives it an index and a start offset. fetch asks the derived request for the line, finds
 * it through its header and steps the shared time stamp, which decides what may be evicted. A
 * header of 0 marks an empty slot.
 */
#include "Cache/FileCache.h"

#include "Cache/CacheFileIo.h"
#include "Texture/TextureBase.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Cache/OocSetSearch.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace Tarnel
{
namespace
{
constexpr const char* kSource = "Cache/FileCache";
} // namespace

void cacheError(const char* source, const char* condition, const char* message, int code)
{
    ErrorStruct::processError(source, 0, condition, message, code);
}

FileCache::FileCache()
{
    m_headers.clear();
    m_fileOffsets.clear();
}

FileCache::~FileCache()
{
    LogWriter::getInstance().print(LOG_IO, "FileCache: %3.2f%% used\n",
                                   static_cast<double>(getUsedPercent()));
}

void FileCache::deleteDiskCache(const TextureBase*) {}

void FileCache::loadDiskCache(uint32_t, uint8_t*, uint32_t) {}

void FileCache::configure(uint64_t bytes, const char* path, uint64_t lineSize)
{
    LogWriter::getInstance().print(LOG_IO, "FileCache: %3.1fMB%% allocated\n",
                                   static_cast<double>(static_cast<float>(bytes) / 1024.f / 1024.f));
    // A multiple of 16; a line size of 0 would leave no line at all.
    uint64_t rounded = (lineSize + 15) / 16 * 16;
    // A line size of 100 gives 115 / 16 * 16 = 112.
    if (rounded == 0) rounded = 16;
    TN_ASSERT(rounded <= 0xFFFFFFFFull, "cache line size out of range", 4);
    m_cacheLineSize = static_cast<uint32_t>(rounded);

    m_storagePath = path ? path : "";
    // Private: other users have no business reading swapped-out texels, nor
    // putting texels of their own in their place. A folder that is not
    // private is not used: the cache then has no store and textures stay in
    // memory.
    if (!m_storagePath.empty() && !CacheFileIo::preparePrivateFolder(m_storagePath.c_str()))
    {
        // Only EPERM, the folder that is not private, gets past this test, as cacheError does not
        // return. errno has to be read before another call can change it.
        if (errno != EPERM) cacheError(kSource, "isDirectory", "storage path doesn't exist", 4);
        LogWriter::getInstance().print(LOG_ERROR,
                                       "FileCache: %s belongs to another user or others may write to it; "
                                       "textures are not cached on disk\n",
                                       m_storagePath.c_str());
        m_storagePath.clear();
    }

    const uint64_t lines = bytes / m_cacheLineSize + (bytes % m_cacheLineSize ? 1 : 0);
    // Line storage offsets travel as 32-bit values: at most 4 GiB of lines.
    TN_ASSERT(lines <= (0x100000000ull / m_cacheLineSize), "cache size out of range", 4);
    m_cacheSize = lines * m_cacheLineSize;
    // With 112-byte lines, 1000 bytes become 9 lines or 1008 bytes, and 252 / 112 gives 2 sets, so
    // slots 0 to 7 are in use. Fewer than 4 lines give 0 sets, which the lookups answer with
    // kNoLine.
    m_setCount = (m_cacheSize / 4) / m_cacheLineSize;
    if (!m_headers.setSize(lines, false)) throw std::bad_alloc();
    flush();
}

void FileCache::flush()
{
    for (uint64_t i = 0; i < m_headers.getSize(); ++i)
        m_headers[i] = 0;
}

void FileCache::getCacheLine(uint64_t file, uint64_t offset, uint64_t* set,
                             uint64_t* offsetInLine) const
{
    const uint64_t line = offset / m_cacheLineSize;
    *set = m_setCount ? gm::oocSetOf(file, line, m_setCount) : 0;
    *offsetInLine = offset % m_cacheLineSize;
}

uint64_t FileCache::getHeader(uint64_t file, uint64_t offset) const
{
    return oocLineHeader(file, offset / m_cacheLineSize) | getTimeStamp();
}

uint32_t FileCache::getTimeStamp(const uint64_t& header) const
{
    return oocAgeKey(header, getTimeStamp());
}

// Gives a set number, not a slot: callers multiply by kWays, so set 2 covers slots 8 to 11.
uint64_t FileCache::locate(const Request& r, uint64_t* header) const
{
    uint64_t set, inLine;
    getCacheLine(r.m_fileIndex, r.m_offset, &set, &inLine);
    *header = getHeader(r.m_fileIndex, r.m_offset);
    return set;
}

uint32_t FileCache::isAvailable(const Request& r) const
{
    if (m_setCount == 0) return kNoLine;
    uint64_t header;
    const uint64_t first = locate(r, &header) * kWays;
    const uint32_t way = oocFindWay(&m_headers[first], kWays, header);
    // The result is a byte offset, while getTargetCacheLine gives a slot number. It fits 32 bits
    // because configure limits the storage to 4 GiB, and being a multiple of 16 it cannot equal
    // kNoLine.
    return way == kOocNoWay ? kNoLine : static_cast<uint32_t>((first + way) * m_cacheLineSize);
}

// Reserves nothing: the slot stays as it is until the caller writes its header. kNoLine also
// stands for a line that is already present, so fetch asks isAvailable afterwards to tell the
// cases apart.
uint32_t FileCache::getTargetCacheLine(const Request& r) const
{
    if (m_setCount == 0) return kNoLine;
    uint64_t header;
    const uint64_t first = locate(r, &header) * kWays;
    uint32_t way;
    // Every way holds another line: evict the oldest, never one stamped now.
    if (!oocOpenWay(&m_headers[first], kWays, header, &way))
        way = oocVictimWay(&m_headers[first], kWays, getTimeStamp());
    return way == kOocNoWay ? kNoLine : static_cast<uint32_t>(first + way);
}

const uint8_t* FileCache::fetch(uint64_t file, uint64_t offset)
{
    if (m_setCount == 0 || !m_cacheStorage)
        cacheError(kSource, "m_setCount && m_cacheStorage", "cache holds no line storage", 4);
    const Request r{static_cast<uint32_t>(file), static_cast<uint32_t>(offset)};
    // At most two stamp steps are needed before a victim appears (the stamp
    // wrap from 255 to 0 costs the second).
    for (int attempt = 0;; ++attempt)
    {
        request(r);
        const uint32_t hit = isAvailable(r);
        // Stepping on a hit too makes the line just loaded evictable by a later fetch, so the
        // returned pointer holds only until its slot is reused.
        stepTimeStamp();
        if (hit != kNoLine) return m_cacheStorage + hit + (r.m_offset % m_cacheLineSize);
        if (attempt > 258) cacheError(kSource, "hit != kNoLine", "cache line could not be placed", 3);
    }
}

uint32_t FileCache::createDiskCache(const TextureBase* texture)
{
    TN_ASSERT(texture, "texture is null", 14);
    const uint64_t index = m_fileOffsets.getSize();
    const uint64_t size = texture->getRawSize();
    // Files lie end to end: sizes 100 and 50 get offsets 0 and 100 and a total of 150. The total
    // grows only after the back end succeeded, so undoing its failure takes just the popBack
    // below.
    if (!m_fileOffsets.pushBack(m_totalFileSize)) throw std::bad_alloc();
    const std::string name = fileName(texture);
    try
    {
        if (texture->m_cacheFileIndex != -1)
            createDiskCache(static_cast<uint64_t>(texture->m_cacheFileIndex), name.c_str(), nullptr, 0);
        else
            createDiskCache(index, name.c_str(), texture->begin(), size);
    }
    catch (...)
    {
        m_fileOffsets.popBack();
        throw;
    }
    m_totalFileSize += size;
    return static_cast<uint32_t>(index);
}

void FileCache::createDiskCache(const TextureBase** textures, int count)
{
    m_fileOffsets.clear();
    m_totalFileSize = 0;
    // Headers name lines by file index, and the indices start again at 0. A header left over would
    // make a line of an old file pass for one of the new file.
    flush();
    for (int i = 0; i < count; ++i)
        createDiskCache(textures[i]);
    LogWriter::getInstance().print(LOG_IO, "TotalFileSize: %3.2fMB\n",
                                   static_cast<double>(m_totalFileSize) / 1024.0 / 1024.0);
}

float FileCache::getUsedPercent() const
{
    const uint64_t lines = getLineCount();
    if (lines == 0) return 0.f;
    uint64_t used = 0;
    for (uint64_t i = 0; i < lines; ++i)
        used += m_headers[i] != 0;
    return static_cast<float>(static_cast<double>(used) * 100.0 / static_cast<double>(lines));
}

std::string FileCache::fileName(const TextureBase* texture)
{
    char name[32];
    std::snprintf(name, sizeof name, "%012llx",
                  static_cast<unsigned long long>(texture->getCacheFileId() & 0xFFFFFFFFFFFFull));
    return name;
}

uint64_t FileCache::makeFileId()
{
    static std::atomic<uint64_t> s_next{0};
    const uint64_t pid = static_cast<uint64_t>(::getpid()) & 0x3FFFFFull;
    // 22 bits of process id above 26 bits of counter fill the 48 bits that fileName prints. For
    // process 5 the second id is 5 * 2^26 + 1 = 335544321.
    return (pid << 26) | (s_next.fetch_add(1, std::memory_order_relaxed) & 0x3FFFFFFull);
}
} // namespace Tarnel
