#pragma once

// Tarnel::FileCacheMem: the line cache backed by the textures' own texel data
// in host memory (not owned, not copied). The textures keep their data for as
// long as the cache serves them.
#include "Cache/FileCache.h"

namespace Tarnel
{
class FileCacheMem : public FileCache
{
public:
    FileCacheMem();
    ~FileCacheMem() override;

    using FileCache::createDiskCache;
    // Records data and size under index; the name is not used. Returns size.
    uint32_t createDiskCache(uint64_t index, const char* name, const void* data,
                             uint64_t size) override;
    bool request(const Request& request) override;
    uint32_t requestBatch(const Request* requests, int count, uint32_t* lineSlots,
                          const uint8_t* staging, uint64_t* headers) override;

private:
    // Copies the part of a file line that exists (the last line may be
    // short). False when the file holds no data at that position.
    bool copyLine(uint32_t file, uint64_t lineStart, uint8_t* dst) const;

    Array<const uint8_t*> m_data;
    Array<uint32_t> m_sizes;
};
} // namespace Tarnel
