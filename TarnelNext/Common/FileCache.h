#pragma once

// TarnelNext::FileCache: the line geometry, the host copy of the line table,
// the set hash, the time stamps and the replacement rule of the second
// engine's out-of-core texture cache. The GPU sees a fixed-size cache of
// equally sized lines in 8-way sets; a line of a texture is loaded into a
// slot of the set its (texture, line) pair hashes to, and a slot is reused
// for the oldest line of its set. Where line bytes come from is left to the
// back end (FileCacheMem); FileCacheCLUtil keeps the device copy.
//
// The header, same-line and age-key rules are the ones the first engine's
// cache uses (TarnelCommon Cache/OocLineRules.h); the set hash is this
// cache's own. Each cache is used by one thread at a time.
#include <Base/Array.h>
#include <Cache/OocLineRules.h>

#include <atomic>
#include <cstdint>

namespace TarnelNext
{
// A line request: a texture index and a byte offset into that texture's data.
struct Request
{
    uint32_t m_textureIndex;
    uint32_t m_offset;
};
static_assert(sizeof(Request) == 8);

// Victim searches in full sets, over all caches of the process; never reset.
extern std::atomic<int32_t> s_evection;

class FileCache
{
public:
    static constexpr uint32_t kWays = 8;
    static constexpr uint32_t kNoLine = 0xFFFFFFFFu;
    static constexpr size_t kPathSize = 512;
    // Texture indices a header can tell apart.
    static constexpr uint64_t kMaxTextures = 1ull << 28;

    FileCache();
    // Logs the share of slots in use; under TNN_DEBUG_OOC also writes the
    // occupancy of the sets as "fileCache.png".
    virtual ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // Registers the bytes of one texture under its index. False when the
    // texture cannot be registered (index or size out of range).
    virtual bool createDiskCache(unsigned long long textureIndex, const char* path, const void* bytes,
                                 unsigned long long byteSize) = 0;
    // Loads the request's line into the host line block; nonzero when a line
    // was loaded.
    virtual int request(const Request& request) = 0;
    // Chooses slots for many requests, stages their lines one line size per
    // entry into lineBytes and writes slots and headers in the same order;
    // returns the number of lines loaded.
    virtual uint32_t requestBatch(const Request* requests, int numRequests, unsigned* lineSlots,
                                  unsigned char* lineBytes, unsigned long long* headers) = 0;
    virtual void deleteDiskCache(const void*, unsigned) {}
    virtual void loadDiskCache(unsigned, unsigned char*, unsigned) {}

    // Sizes the cache: the line size raised to a multiple of 16, lines =
    // ceil(totalBytes / line size), every slot empty. Refused (false, logged,
    // nothing changed) for a path of 512 bytes or more, a line size of 0 or
    // over 4 GiB and a cache over 4 GiB (slot offsets are 32-bit). False also
    // when the line table cannot be allocated: the table is then empty and
    // every lookup misses.
    bool configure(unsigned long long totalBytes, const char* path, unsigned long long lineSize);
    // The host block that holds the line bytes, at least getCacheBytes() long;
    // not owned.
    void setCacheStorage(unsigned char* storage) { m_lineStore = storage; }
    unsigned char* getCacheStorage() const { return m_lineStore; }
    // Every slot empty, the load count 0. Line bytes stay. The device copy of
    // the table follows at the next FileCacheCLUtil call (getFlushCount).
    void flush();
    uint64_t getFlushCount() const { return m_flushCount; }

    uint32_t getCacheLineSize() const { return m_lineSizeBytes; }
    uint64_t getCacheLineOffset(uint64_t slot) const { return slot * m_lineSizeBytes; }
    uint64_t getCacheBytes() const { return m_cacheBytes; }
    uint64_t getLineCount() const { return m_lineSizeBytes ? m_cacheBytes / m_lineSizeBytes : 0; }
    uint64_t getSetCount() const { return getLineCount() / kWays; }
    const char* getStoragePath() const { return m_storagePath; }
    int32_t getLoadCount() const { return m_loadCount; }
    // True when lookups can find lines: at least one set and its table.
    bool isUsable() const { return getSetCount() > 0 && m_headers.getSize() >= getLineCount(); }

    void getCacheLine(unsigned long long file, unsigned long long offset, unsigned long long* set,
                      unsigned long long* offsetInLine) const;
    unsigned long long* getHeader(uint64_t slot) { return &m_headers[slot]; }
    const unsigned long long* getHeader(uint64_t slot) const { return &m_headers[slot]; }
    // The header the request's line gets now, stamped with the current stamp.
    unsigned long long getHeader(unsigned long long file, unsigned long long offset) const;
    // The host line table; empty before configure.
    const Tarnel::Array<unsigned long long>& getHeaders() const { return m_headers; }

    uint32_t getTimeStamp() const { return m_timeStamp & 0xFFu; }
    // The age key of a header against the current stamp; smaller is older.
    uint32_t getTimeStamp(const unsigned long long& header) const { return Tarnel::oocAgeKey(header, getTimeStamp()); }
    void stepTimeStamp() { m_timeStamp = (m_timeStamp + 1) & 0xFFu; }
    static bool isSame(const unsigned long long& a, const unsigned long long& b) { return Tarnel::oocSameLine(a, b); }

    // Byte offset of the slot that holds the request's line, or kNoLine.
    uint32_t isAvailable(const Request& request) const;
    // The slot to load the request's line into, or kNoLine when it is there
    // already or every way of its set was loaded in the current pass.
    uint32_t getTargetCacheLine(const Request& request);

    // Pointer to the requested byte in the line block, loading its line as
    // needed (three passes at most: a set full of lines of the current pass
    // gives a victim after one stamp step, two when the stamp wraps). Null
    // when the line cannot be had: no usable cache, no line block, or a
    // texture the back end does not hold.
    const unsigned char* fetch(unsigned long long file, unsigned long long offset);

    // 100 x filled slots / lines; 0 without lines.
    float getUsedPercent() const;
    // The slot table, one set a line: O for a filled slot, _ for an empty one.
    void printUsage() const;

    // The virtual createDiskCache with an empty path; the texture index, or
    // -1 when it was refused (negative indices are).
    int createDiskCache(int textureIndex, const void* bytes, unsigned byteSize);
    void createDiskCache(const int* indices, const void** bytes, unsigned* sizes, int numEntries);

protected:
    // The set of a request and the header its line gets now.
    uint64_t locate(const Request& request, unsigned long long* header) const;
    // Writes the occupancy image of the sets (TNN_DEBUG_OOC).
    void writeUsageImage() const;

    uint32_t m_lineSizeBytes = 0;
    char m_storagePath[kPathSize] = {};
    uint64_t m_cacheBytes = 0;
    unsigned char* m_lineStore = nullptr;
    Tarnel::Array<unsigned long long> m_headers;
    uint32_t m_timeStamp = 0;
    int32_t m_loadCount = 0;
    uint64_t m_flushCount = 0;
};
} // namespace TarnelNext
