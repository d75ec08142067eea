#pragma once

// Tarnel::FileCache: the out-of-core texel cache. Every registered texture's
// raw data is one cache file, addressed by a file index; the cache keeps a
// fixed number of equally sized lines in a 4-way set-associative table with
// one 64-bit header per slot and an 8-bit time stamp for victim choice. Where
// line bytes come from is left to the back ends (FileCacheDisk, FileCacheMem).
#include <Base/Array.h>

#include "ClKernels/OocCacheLookup.h"

#include <cstdint>
#include <string>

namespace Tarnel
{
class TextureBase;

// One line request: a file index and a byte offset within that file.
struct Request
{
    uint32_t m_fileIndex;
    uint32_t m_offset;
};
static_assert(sizeof(Request) == 8);

class FileCache
{
public:
    using Path = std::string;

    static constexpr uint32_t kWays = 4;
    static constexpr uint32_t kNoLine = 0xFFFFFFFFu;
    static constexpr uint64_t kValidBit = 1ull << 63;

    FileCache();
    virtual ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // Registers one file under a file index with its raw data (null: the data
    // exists in the store already and is not written).
    virtual uint32_t createDiskCache(uint64_t index, const char* name, const void* data,
                                     uint64_t size) = 0;
    // Makes sure the request's line is in the host line storage. False when
    // nothing was loaded (present already, or every way is stamped now).
    virtual bool request(const Request& request) = 0;
    // Loads the lines of many requests into a staging buffer (one line size
    // per issued line) and returns the number issued.
    virtual uint32_t requestBatch(const Request* requests, int count, uint32_t* lineSlots,
                                  const uint8_t* staging, uint64_t* headers) = 0;
    // Forgets a texture's file. The base does nothing.
    virtual void deleteDiskCache(const TextureBase* texture);
    // Reads a whole registered file. The base does nothing.
    virtual void loadDiskCache(uint32_t index, uint8_t* buffer, uint32_t size);

    // Sizes the cache (bytes rounded up to whole lines), stores the storage
    // directory (created private when missing) and empties every slot. A
    // directory of another user, or one that group or others may write to,
    // is logged and not used: the storage path is then empty.
    void configure(uint64_t bytes, const char* path, uint64_t lineSize);
    void setCacheStorage(uint8_t* storage) { m_cacheStorage = storage; }
    uint8_t* getCacheStorage() const { return m_cacheStorage; }
    void flush();

    uint32_t getCacheLineSize() const { return m_cacheLineSize; }
    uint64_t getCacheLineOffset(uint64_t slot) const { return slot * m_cacheLineSize; }
    uint64_t getCacheSize() const { return m_cacheSize; }
    uint64_t getLineCount() const { return m_cacheLineSize ? m_cacheSize / m_cacheLineSize : 0; }
    uint64_t getSetCount() const { return m_setCount; }
    const std::string& getStoragePath() const { return m_storagePath; }

    // The set and the offset within the line of a byte of a file.
    void getCacheLine(uint64_t file, uint64_t offset, uint64_t* set, uint64_t* offsetInLine) const;
    uint64_t& getHeader(uint64_t slot) { return m_headers[slot]; }
    // The header a request's line gets, stamped with the current stamp.
    uint64_t getHeader(uint64_t file, uint64_t offset) const;

    uint32_t getTimeStamp() const { return m_timeStamp & 0xFFu; }
    // The age key of a stored header: its stamp s, plus 255 when s is not
    // after the current stamp. Smaller is older.
    uint32_t getTimeStamp(const uint64_t& header) const;
    void stepTimeStamp() { m_timeStamp = (m_timeStamp + 1) & 0xFFu; }
    void setTimeStamp(uint32_t stamp) { m_timeStamp = stamp & 0xFFu; }

    static bool isSame(const uint64_t& a, const uint64_t& b) { return oocSameLine(a, b); }

    // Byte offset of the slot holding the request's line, or kNoLine.
    uint32_t isAvailable(const Request& request) const;
    // The slot to load the request's line into, or kNoLine.
    uint32_t getTargetCacheLine(const Request& request) const;

    // Address of the requested byte in the line storage, loading its line as
    // needed. Fails (code 3 for a store that cannot be read, 4 for a cache
    // without a set) instead of returning without the line.
    const uint8_t* fetch(uint64_t file, uint64_t offset);

    // Registers one texture and returns its file index.
    uint32_t createDiskCache(const TextureBase* texture);
    // Registers a list from scratch, in list order.
    void createDiskCache(const TextureBase** textures, int count);

    float getUsedPercent() const;

    const Array<uint64_t>& getFileOffsets() const { return m_fileOffsets; }
    uint64_t getTotalFileSize() const { return m_totalFileSize; }

    // The 12-digit lower-case hexadecimal cache file name of a texture.
    static std::string fileName(const TextureBase* texture);
    // A fresh cache file id: unique within the process, and with the process
    // id in its upper bits so that processes sharing a folder do not collide.
    static uint64_t makeFileId();

    // The 64-bit mixer of set selection (the device's, Cache/OocLineRules.h).
    static uint64_t mix(uint64_t key) { return oocMix(key); }

protected:
    // The set of a request and the header its line has now.
    uint64_t locate(const Request& request, uint64_t* header) const;

    uint32_t m_cacheLineSize = 0;
    Path m_storagePath;
    uint64_t m_cacheSize = 0;
    uint8_t* m_cacheStorage = nullptr;
    Array<uint64_t> m_headers;
    Array<uint64_t> m_fileOffsets;
    uint32_t m_timeStamp = 0;
    uint64_t m_totalFileSize = 0;
    uint64_t m_setCount = 0;
};

// Fails through the engine assertion with the given source name; never returns.
[[noreturn]] void cacheError(const char* source, const char* condition, const char* message,
                             int code);
} // namespace Tarnel
