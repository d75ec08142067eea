#pragma once

// Tarnel::DefaultTextureSystem: the engine's texture registry. It counts the
// owners of each texture, finds textures by pointer or name, loads image
// files on demand, swaps registered textures out of host memory into its own
// disk cache, and writes and reads the whole registry in a scene stream.
//
// Each swapped-out texture keeps the cache file index it got when it was
// swapped out: removing another texture renumbers positions, never cache
// file indices, so every texture keeps reading its own file.
#include "Texture/TextureSystem/TextureSystemBase.h"

#include <Base/Allocator.h>
#include <Base/Array.h>

#include <map>
#include <memory>
#include <mutex>

namespace Tarnel
{
class FileCacheDisk;

class TextureArrayIterator : public TextureSystemBase::IteratorBase
{
public:
    TN_DECLARE_ALLOCATOR(TextureArrayIterator)

    TextureArrayIterator(const Array<const TextureBase*, 128>* textures, int position)
        : m_textures(textures), m_position(position)
    {
    }
    const TextureBase* operator*() const override { return (*m_textures)[static_cast<uint64_t>(m_position)]; }
    IteratorBase& operator++() override
    {
        ++m_position;
        return *this;
    }
    bool isValid() const override { return static_cast<uint64_t>(m_position) != m_textures->getSize(); }
    int getPosition() const { return m_position; }

private:
    const Array<const TextureBase*, 128>* m_textures;
    int m_position;
};

inline bool operator==(const TextureArrayIterator& a, const TextureArrayIterator& b)
{
    return a.getPosition() == b.getPosition();
}
inline bool operator!=(const TextureArrayIterator& a, const TextureArrayIterator& b) { return !(a == b); }

class DefaultTextureSystem : public TextureSystemBase
{
public:
    TN_DECLARE_ALLOCATOR(DefaultTextureSystem)

    static constexpr uint64_t kCacheBytes = 134217728; // 128 MiB of lines
    static constexpr uint64_t kCacheLineSize = 512;

    DefaultTextureSystem();
    // Clears the registry, then deletes the file cache.
    ~DefaultTextureSystem() override;

    uint32_t pushBack(const TextureBase* texture) override;
    uint32_t pushBack2(const TextureBase* texture) override;
    void pop(TextureBase* texture) override;
    const TextureBase* query(const char* name) override;
    uint32_t indexOf(const TextureBase* texture) const override;
    uint32_t indexOf(const char* name) const override;
    void remove(TextureBase* texture) override;
    const TextureBase* get(int index) const override;
    IteratorBase* begin() const override;
    IteratorBase* end() const override;
    // Textures that keep other owners are brought back into host memory
    // first, so none is left attached to this registry's cache.
    void clear() override;
    FileCache* getFileCache() override;
    // Replaces the file cache. Textures swapped out to the previous one move
    // to the new one with their files and indices; when the new storage path
    // is refused (code 4) nothing changes.
    void initializeFileCache(uint32_t mode, const char* path) override;
    const void* getCachedTextureData(const TextureBase* texture, bool& fromCache) override;
    // Frees a buffer handed out by getCachedTextureData; other pointers are
    // ignored.
    void releaseCachedTextureData(const void* data) override;
    uint64_t getSize() const override { return m_textures.getSize(); }
    void serialize(StreamBase& stream) const override;
    // Reads a registry written by serialize; one already filled is cleared
    // first.
    void deserialize(StreamBase& stream, PointerTranslator* translator, uint32_t version) override;

    uint32_t getCacheMode() const { return m_cacheMode; }

private:
    uint32_t append(const TextureBase* texture);
    // Swaps the texture out when the mode asks for it.
    void swapOut(const TextureBase* texture) const;
    // Brings a texture attached to this registry's cache back into memory
    // and deletes its cache file.
    void detach(const TextureBase* texture) const;

    Array<const TextureBase*, 128> m_textures;
    std::unique_ptr<FileCacheDisk> m_fileCache;
    Array<uint8_t, 0> m_cacheMemory;
    uint32_t m_cacheMode = 0;

    // Whole-texture buffers handed out and not yet released.
    std::mutex m_buffersLock;
    std::map<const void*, std::unique_ptr<uint8_t[]>> m_buffers;
};
} // namespace Tarnel
