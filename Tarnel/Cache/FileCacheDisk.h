#pragma once

// Tarnel::FileCacheDisk: the line cache backed by one cache file per texture
// in the storage folder ("<12 hex digits>.tndc", the raw texel data without
// header). Single lines are read into the host line storage; batches of lines
// are read with direct I/O into a staging buffer for the device.
#include "Cache/FileCache.h"

#include <vector>

namespace Tarnel
{
class FileCacheDisk : public FileCache
{
public:
    static constexpr uint32_t kBatchSize = 1536;
    static constexpr const char* kExtension = ".tndc";

    FileCacheDisk();
    ~FileCacheDisk() override;

    // As FileCache::configure, but an empty storage path is refused (code 4):
    // cache files never land in the file-system root.
    void configure(uint64_t bytes, const char* path, uint64_t lineSize);

    using FileCache::createDiskCache;
    // Records the file's path under index; with data, writes the file
    // (under a fresh name, renamed into place). A failed write leaves no file
    // behind and fails with code 3.
    uint32_t createDiskCache(uint64_t index, const char* name, const void* data,
                             uint64_t size) override;
    bool request(const Request& request) override;
    uint32_t requestBatch(const Request* requests, int count, uint32_t* lineSlots,
                          const uint8_t* staging, uint64_t* headers) override;
    void deleteDiskCache(const TextureBase* texture) override;
    void loadDiskCache(uint32_t index, uint8_t* buffer, uint32_t size) override;

    // Takes over the file that `previous` recorded under index, at the path
    // recorded there, so that a texture swapped out to that cache reads its
    // data through this one; later registrations get indices past it. False
    // when previous has no file under index.
    bool adoptDiskCache(const FileCacheDisk& previous, uint32_t index, uint64_t size);

    uint64_t getPathCount() const { return m_paths.size(); }
    const Path& getPath(uint64_t index) const { return m_paths[index]; }

protected:
    // One pending line of a batch: where it goes and what it reads.
    struct LineRead
    {
        uint32_t m_slot;
        uint32_t m_issued;    // staging position (issued line number)
        uint64_t m_lineStart; // byte position in the file
        uint32_t m_fileIndex;
    };

    // Reads one group of pending lines, in order, each into its staging
    // position. A line that cannot be read is logged (code 3) and its header
    // cleared on the host and in headers, so no one takes it for loaded.
    virtual void readGroup(const LineRead* lines, size_t count, uint8_t* staging,
                           uint64_t* headers);

    const Path* pathOf(uint32_t index) const;

    std::vector<Path> m_paths;
};
} // namespace Tarnel
