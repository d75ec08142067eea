/*
 * Maps a texture's byte offset to a line, the line to a set of eight slots and a header match to
 * one slot, using an array of 64-bit headers in which 0 marks an empty slot. Until configure has
 * sized that array, the shared isUsable check turns lookups into misses. Loading is left to the
 * derived class's request, which fetch calls in a loop, looking the line up and stepping the time
 * stamp after each try.
 */
#include "Common/FileCache.h"

#include "Common/EnvVariable.h"
#include "Common/LogWriter.h"

#include <Cache/OocSetSearch.h>
#include <Image/ImageIo.h>
#include <Math/VectorTypes.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace TarnelNext
{
std::atomic<int32_t> s_evection{0};

namespace
{
constexpr float kInvMB = 1.f / 1024.f;
// Slot offsets travel as 32-bit values, kNoLine excluded.
constexpr uint64_t kMaxCacheBytes = 0xFFFFFFFFull;
} // namespace

FileCache::FileCache() { m_headers.clear(); }

FileCache::~FileCache()
{
    const float percent = getUsedPercent();
    LogWriter::getInstance().print(
        LOG_IO, "FileCache: %3.2f%% used (%3.1fMB)\n", static_cast<double>(percent),
        static_cast<double>(static_cast<float>(m_cacheBytes) * percent / 100.f * kInvMB * kInvMB));
    if (EnvVariable::isDefined("TNN_DEBUG_OOC")) writeUsageImage();
    LogWriter::getInstance().print(LOG_DEBUG, "FileCache::s_evection = %d\n", s_evection.load());
}

void FileCache::writeUsageImage() const
{
    // One pixel per set, 512 sets a row: grey by the share of filled ways.
    const uint64_t width = 512, height = getLineCount() >> 12;
    // A row covers 512 sets of 8 ways, 4096 lines, hence the shift by 12. 10000 lines give two
    // rows and slots from 8192 on are left out; under 4096 lines there is no image.
    if (height == 0 || m_headers.getSize() < getLineCount()) return;
    // The destructor calls this, and an exception leaving a destructor would end the process, so a
    // failed allocation ends in a log line.
    try
    {
        std::vector<Tarnel::float4> pixels(width * height, Tarnel::float4{0.f, 0.f, 0.f, 0.f});
        for (uint64_t slot = 0; slot < width * height * kWays; ++slot)
            if (m_headers[slot] != 0) pixels[slot / kWays].x += 1.f;
        for (Tarnel::float4& p : pixels)
            p = Tarnel::float4{p.x * 0.125f, p.x * 0.125f, p.x * 0.125f, 1.f};
        Tarnel::ImageIo::getInstance()->write("fileCache.png", pixels.data(),
                                              Tarnel::int2{static_cast<int>(width), static_cast<int>(height)});
    }
    catch (...)
    {
        LogWriter::getInstance().print(LOG_ERROR, "FileCache: fileCache.png not written\n");
    }
}

bool FileCache::configure(unsigned long long totalBytes, const char* path, unsigned long long lineSize)
{
    LogWriter::getInstance().print(LOG_IO, "FileCache: %3.1fMB allocated\n",
                                   static_cast<double>(static_cast<float>(totalBytes) * kInvMB * kInvMB));
    // The scan stops at kPathSize; a path that long is refused below, so an accepted one leaves
    // room for its terminator.
    const size_t pathLength = path ? strnlen(path, kPathSize) : 0;
    // The upper limit is tested first so that adding 15 cannot wrap. A line size of 100 becomes
    // 112, and 1000 total bytes then give 8 full lines plus one for the remaining 104: 9 lines,
    // 1008 bytes.
    const uint64_t rounded = lineSize > kMaxCacheBytes ? 0 : (lineSize + 15) / 16 * 16;
    const uint64_t lines = rounded ? totalBytes / rounded + (totalBytes % rounded ? 1 : 0) : 0;
    // Rounding can push a size over the limit (0xFFFFFFFF becomes 0x100000000), so it is tested
    // again. Dividing the limit avoids the overflow that lines * rounded could have.
    const char* refusal = pathLength >= kPathSize       ? "path of 512 bytes or more"
                          : rounded == 0 || rounded > kMaxCacheBytes ? "line size out of range"
                          : lines > kMaxCacheBytes / rounded ? "cache over 4 GiB"
                                                               : nullptr;
    if (refusal)
    {
        LogWriter::getInstance().print(LOG_ERROR, "FileCache: configuration refused (%s)\n", refusal);
        return false;
    }
    m_lineSizeBytes = static_cast<uint32_t>(rounded);
    std::memcpy(m_storagePath, path ? path : "", pathLength);
    m_storagePath[pathLength] = '\0';
    m_cacheBytes = lines * rounded;
    bool ok = true;
    // m_cacheBytes keeps its value on failure, so getLineCount can stay above 0 with an empty
    // table; isUsable and the statistics therefore compare the table size too.
    if (!m_headers.setSize(lines, false))
    {
        m_headers.clear();
        ok = false;
        LogWriter::getInstance().print(LOG_ERROR, "FileCache: line table of %llu lines not allocated\n",
                                       static_cast<unsigned long long>(lines));
    }
    flush();
    return ok;
}

// The time stamp runs on. Advancing m_flushCount is what tells FileCacheCLUtil that its device
// table is out of date.
void FileCache::flush()
{
    for (uint64_t i = 0; i < m_headers.getSize(); ++i)
        m_headers[i] = 0;
    m_loadCount = 0;
    ++m_flushCount;
}

void FileCache::getCacheLine(unsigned long long file, unsigned long long offset, unsigned long long* set,
                             unsigned long long* offsetInLine) const
{
    const uint64_t sets = getSetCount();
    *set = sets ? Tarnel::oocPrimeSet(file, offset / m_lineSizeBytes, sets) : 0;
    *offsetInLine = m_lineSizeBytes ? offset % m_lineSizeBytes : 0;
}

unsigned long long FileCache::getHeader(unsigned long long file, unsigned long long offset) const
{
    const uint64_t line = m_lineSizeBytes ? offset / m_lineSizeBytes : 0;
    return Tarnel::oocLineHeader(file, line) | getTimeStamp();
}

uint64_t FileCache::locate(const Request& r, unsigned long long* header) const
{
    unsigned long long set, inLine;
    getCacheLine(r.m_textureIndex, r.m_offset, &set, &inLine);
    *header = getHeader(r.m_textureIndex, r.m_offset);
    return set;
}

uint32_t FileCache::isAvailable(const Request& r) const
{
    if (!isUsable()) return kNoLine;
    unsigned long long header;
    const uint64_t first = locate(r, &header) * kWays;
    const uint32_t way = Tarnel::oocFindWay(&m_headers[first], kWays, header);
    // Ways of a set lie side by side: set 3, way 2 is slot 26, at byte 106496 with 4096-byte
    // lines. The product fits 32 bits because configure limits the cache size.
    return way == Tarnel::kOocNoWay ? kNoLine : static_cast<uint32_t>((first + way) * m_lineSizeBytes);
}

// Returns a slot index, not the byte offset isAvailable gives. A full set counts in s_evection
// even when no victim can be taken.
uint32_t FileCache::getTargetCacheLine(const Request& r)
{
    if (!isUsable()) return kNoLine;
    unsigned long long header;
    const uint64_t first = locate(r, &header) * kWays;
    uint32_t way;
    if (!Tarnel::oocOpenWay(&m_headers[first], kWays, header, &way))
    {
        // Every way holds another line: the oldest goes, never one loaded in
        // the current pass; ties go to the lower way.
        s_evection.fetch_add(1, std::memory_order_relaxed);
        way = Tarnel::oocVictimWay(&m_headers[first], kWays, getTimeStamp());
    }
    return way == Tarnel::kOocNoWay ? kNoLine : static_cast<uint32_t>(first + way);
}

const unsigned char* FileCache::fetch(unsigned long long file, unsigned long long offset)
{
    // Request holds 32-bit fields, so larger values are turned away before the casts could cut
    // them down to another line.
    if (!isUsable() || !m_lineStore || file > 0xFFFFFFFFull || offset > 0xFFFFFFFFull) return nullptr;
    const Request r{static_cast<uint32_t>(file), static_cast<uint32_t>(offset)};
    for (int pass = 0; pass < 3; ++pass)
    {
        request(r);
        const uint32_t at = isAvailable(r);
        // Stepped after a successful lookup too, so each fetch counts as at least one pass of its
        // own.
        stepTimeStamp();
        if (at != kNoLine) return m_lineStore + at + r.m_offset % m_lineSizeBytes;
    }
    return nullptr;
}

float FileCache::getUsedPercent() const
{
    const uint64_t lines = getLineCount();
    if (lines == 0 || m_headers.getSize() < lines) return 0.f;
    uint64_t used = 0;
    for (uint64_t i = 0; i < lines; ++i)
        used += m_headers[i] != 0;
    return 100.f * static_cast<float>(used) / static_cast<float>(lines);
}

void FileCache::printUsage() const
{
    const uint64_t sets = m_headers.getSize() >= getLineCount() ? getSetCount() : 0;
    for (uint64_t set = 0; set < sets; ++set)
    {
        for (uint32_t way = 0; way < kWays; ++way)
            std::printf("%s ", m_headers[set * kWays + way] ? "O" : "_");
        std::printf("\n");
    }
}

int FileCache::createDiskCache(int textureIndex, const void* bytes, unsigned byteSize)
{
    // Tested before the cast, which would turn -1 into a huge index.
    if (textureIndex < 0) return -1;
    return createDiskCache(static_cast<unsigned long long>(textureIndex), "", bytes, byteSize) ? textureIndex : -1;
}

void FileCache::createDiskCache(const int* indices, const void** bytes, unsigned* sizes, int numEntries)
{
    for (int i = 0; i < numEntries; ++i)
        createDiskCache(indices[i], bytes[i], sizes[i]);
}
} // namespace TarnelNext
