#pragma once

// TarnelNext::FileCacheMem: the out-of-core texture cache backed by the
// textures' own bytes in host memory (not owned, not copied): per texture
// index a pointer to the first byte and the byte size, from which lines are
// copied. The textures keep their bytes for as long as the cache serves them.
#include "Common/FileCache.h"

namespace TarnelNext
{
class FileCacheMem : public FileCache
{
public:
    FileCacheMem();
    ~FileCacheMem() override;

    using FileCache::createDiskCache;
    // Records bytes and size under the index (the path is not used). Refused
    // for an index the line headers cannot carry (2^28 and above) and for
    // sizes of 4 GiB and more.
    bool createDiskCache(unsigned long long textureIndex, const char* path, const void* bytes,
                         unsigned long long byteSize) override;
    // Loads one line into the host line block; 0 when it is present, its set
    // is full of lines of the current pass, or the texture holds no byte at
    // the offset.
    int request(const Request& request) override;
    // Requests are expected grouped by texture (FileCacheCLUtil::load passes
    // them sorted). A request for a texture that is not registered, or for a
    // line that starts at or beyond the end of its texture, gets no slot.
    uint32_t requestBatch(const Request* requests, int numRequests, unsigned* lineSlots, unsigned char* lineBytes,
                          unsigned long long* headers) override;

    uint64_t getTextureCount() const { return m_textureData.getSize(); }

private:
    struct Pending
    {
        uint32_t m_slot;
        uint32_t m_start;
    };
    // True when the texture is registered with bytes and holds the byte.
    bool holds(uint32_t texture, uint64_t offset) const;
    // Copies the lines of one texture into the staging bytes.
    void flushPending(uint32_t texture, unsigned* lineSlots, unsigned char*& lineBytes, uint32_t& served);

    Tarnel::Array<const unsigned char*> m_textureData;
    Tarnel::Array<uint32_t> m_textureSizes;
    Tarnel::Array<Pending> m_pending;
};
} // namespace TarnelNext
