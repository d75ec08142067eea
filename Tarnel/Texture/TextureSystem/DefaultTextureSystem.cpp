/*
 * Keeps the list of textures in use, finds them by pointer or name with a linear scan, loads
 * missing ones from image files, and writes and reads the whole list as a stream. The list holds
 * references: pushBack adds one, while query and deserialize append textures they have just
 * created without adding any, and remove and clear give one back. With cache mode 1, added or
 * queried textures are handed to a disk cache, which they then point to, so that cache must
 * outlive their use of it. Temporary copies of swapped-out texels sit in a separate map under its
 * own lock.
 */
#include "Texture/TextureSystem/DefaultTextureSystem.h"

#include "Cache/FileCacheDisk.h"
#include "Texture/Texture.h"
#include "Texture/TextureBc.h"
#include "Notify/CallbackBase.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Image/ImageIo.h>
#include <Notify/PointerTranslator.h>
#include <Util/PathManager.h>

#include <cstring>
#include <new>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr const char* kSource = "Texture/TextureSystem/DefaultTextureSystem";

// The storage kinds as the stream names them: class and logged format name.
struct Kind
{
    const char* m_format;
    TextureBase* (*m_create)();
};

template <typename T>
TextureBase* createEmpty()
{
    return new T;
}

// Indexed by the type value that serialize writes, so the order must match TextureBase::Type.
const Kind kKinds[] = {
    {"F32", &createEmpty<Texture2DFloat4>}, {"F16", &createEmpty<Texture2DHalf4>},
    {"  8", &createEmpty<Texture2DRgba8>},  {"8BC", &createEmpty<TextureBc>},
    {" R8", &createEmpty<Texture2DR8>},     {"R16", &createEmpty<Texture2DHalf>},
};

// The kind of a stored type value, or -1. Version 0 numbered the kinds
// differently.
int storedKind(uint32_t stored, uint32_t version)
{
    // Example: a stored 1 means TEX_RGBA8 in version 0 but half4 in later versions. Version 0 has
    // no kind for 3.
    static constexpr int kVersion0[] = {TextureBase::TEX_RGBA32F, TextureBase::TEX_RGBA8, TextureBase::TEX_R8, -1,
                                        TextureBase::TEX_RGBA8_BC, TextureBase::TEX_RGBA16F};
    if (stored > 5) return -1;
    return version == 0 ? kVersion0[stored] : static_cast<int>(stored);
}

// The image reader's pixels go back to DefaultAllocator; a plain unique_ptr would call delete on
// them.
struct PixelsDeleter
{
    void operator()(float4* p) const { DefaultAllocator::getInstance().deallocate(p); }
};

bool isHdrName(const char* name)
{
    // The search is case-sensitive and matches anywhere in the name, not only at its end.
    return std::strstr(name, ".exr") || std::strstr(name, ".hdr") || std::strstr(name, ".tif");
}

void release(const TextureBase* texture) { const_cast<TextureBase*>(texture)->removeReference(); }
} // namespace

DefaultTextureSystem::DefaultTextureSystem() = default;

DefaultTextureSystem::~DefaultTextureSystem()
{
    // Textures may still read their texels through the file cache, so they are detached and
    // released before it goes.
    clear();
    m_fileCache.reset();
}

uint32_t DefaultTextureSystem::indexOf(const TextureBase* texture) const
{
    for (uint64_t i = 0; i < m_textures.getSize(); ++i)
        if (m_textures[i] == texture) return static_cast<uint32_t>(i);
    return kNotFound;
}

// Names need not be unique in the list; the first match wins.
uint32_t DefaultTextureSystem::indexOf(const char* name) const
{
    if (!name) return kNotFound;
    for (uint64_t i = 0; i < m_textures.getSize(); ++i)
        if (std::strcmp(m_textures[i]->getName(), name) == 0) return static_cast<uint32_t>(i);
    return kNotFound;
}

const TextureBase* DefaultTextureSystem::get(int index) const
{
    return index >= 0 && static_cast<uint64_t>(index) < m_textures.getSize() ? m_textures[static_cast<uint64_t>(index)]
                                                                             : nullptr;
}

TextureSystemBase::IteratorBase* DefaultTextureSystem::begin() const
{
    // The iterator gets the address of the live array, not a copy.
    return new TextureArrayIterator(&m_textures, 0);
}

TextureSystemBase::IteratorBase* DefaultTextureSystem::end() const
{
    return new TextureArrayIterator(&m_textures, static_cast<int>(m_textures.getSize()));
}

FileCache* DefaultTextureSystem::getFileCache() { return m_fileCache.get(); }

// Adds no reference and does not look for duplicates; both are left to the callers.
uint32_t DefaultTextureSystem::append(const TextureBase* texture)
{
    if (!m_textures.pushBack(texture)) throw std::bad_alloc();
    return static_cast<uint32_t>(m_textures.getSize() - 1);
}

void DefaultTextureSystem::swapOut(const TextureBase* texture) const
{
    if (m_cacheMode == 1 && m_fileCache) texture->setTexCache(m_fileCache.get());
}

void DefaultTextureSystem::detach(const TextureBase* texture) const
{
    // Textures attached to some other cache, or to none, are left as they are.
    if (m_fileCache && texture->m_fileCache == m_fileCache.get()) texture->setTexCache(nullptr);
}

// A texture already listed gives its index and gains no reference, unlike in pushBack2.
uint32_t DefaultTextureSystem::pushBack(const TextureBase* texture)
{
    TN_ASSERT(texture, "texture is null", 14);
    if (const uint32_t i = indexOf(texture); i != kNotFound) return i;
    // Appending comes first, so if it throws the reference count has not changed.
    const uint32_t i = append(texture);
    const_cast<TextureBase*>(texture)->addReference();
    swapOut(texture);
    return i;
}

// Takes one reference per call, to be matched by pop. For a texture starting at count 0, two calls
// make 2; the first pop drops it to 1 and the second goes through remove.
uint32_t DefaultTextureSystem::pushBack2(const TextureBase* texture)
{
    TN_ASSERT(texture, "texture is null", 14);
    if (const uint32_t i = indexOf(texture); i != kNotFound)
    {
        const_cast<TextureBase*>(texture)->addReference();
        return i;
    }
    return pushBack(texture);
}

void DefaultTextureSystem::pop(TextureBase* texture)
{
    if (!texture) return;
    // The last reference goes through remove, so that callbacks are told and the list entry
    // disappears.
    if (texture->getRefCount() <= 1)
        remove(texture);
    else
        texture->removeReference();
}

void DefaultTextureSystem::remove(TextureBase* texture)
{
    const uint32_t i = indexOf(texture);
    if (i == kNotFound) return;
    // Callbacks are told in list order; one that an earlier callback took
    // away is skipped.
    std::vector<CallbackBase*> callbacks;
    // Copied first, because the loop below removes callbacks from the texture's own list as it
    // goes.
    for (uint64_t k = 0; k < texture->getCallbackCount(); ++k)
        callbacks.push_back(texture->getCallback(k));
    for (CallbackBase* callback : callbacks)
    {
        bool registered = false;
        for (uint64_t k = 0; k < texture->getCallbackCount() && !registered; ++k)
            registered = texture->getCallback(k) == callback;
        if (!registered) continue;
        callback->onDelete(texture);
        texture->removeCallback(callback);
    }
    // A texture about to be deleted takes its cache file with it; one that
    // lives on gets its texels back first.
    if (texture->getRefCount() > 0) detach(texture);
    // The last entry fills the gap: removing B from A B C D leaves A D C, so D's index changes
    // from 3 to 1. Indices are therefore not stable across removals.
    m_textures[i] = m_textures.back();
    m_textures.popBack();
    // Comes last, since it may delete the texture.
    texture->removeReference();
}

// Unlike remove, this tells no callbacks.
void DefaultTextureSystem::clear()
{
    for (const TextureBase* texture : m_textures)
    {
        if (texture->getRefCount() > 0) detach(texture);
        release(texture);
    }
    m_textures.clear();
}

// Returns the listed texture of that name or loads it. The result stays owned by the list, and
// null covers a null name, an unresolved path, a failed read and a refused conversion.
const TextureBase* DefaultTextureSystem::query(const char* name)
{
    if (!name) return nullptr;
    if (const uint32_t i = indexOf(name); i != kNotFound) return m_textures[i];
    char path[PathManager::kPathSize];
    if (!PathManager::getInstance()->getFullPath(name, path, sizeof path)) return nullptr;
    int2 size = {0, 0};
    std::unique_ptr<float4, PixelsDeleter> pixels;
    try
    {
        pixels.reset(ImageIo::getInstance()->load(path, size));
    }
    catch (const Exception&)
    {
        return nullptr; // logged by the reader
    }
    if (!pixels) return nullptr;
    // The pixels always go in as 4 channels, so the single-channel formats 4 and 5 yield no
    // texture and the query returns null.
    const int type = isHdrName(name) ? TextureBase::s_loadFormatHDR : TextureBase::s_loadFormatLDR;
    uint32_t status = 0;
    std::unique_ptr<TextureBase> texture(TextureBase::load<float>(static_cast<TextureBase::Type>(type),
                                                                  reinterpret_cast<const float*>(pixels.get()),
                                                                  size, 4, status));
    pixels.reset();
    if (!texture || status != 0) return nullptr;
    // Later queries find the texture by this name instead of loading it again.
    texture->setName(name);
    // The unique_ptr still owns the texture here, so it is destroyed if append throws.
    append(texture.get());
    swapOut(texture.get());
    return texture.release();
}

// Replaces the file cache and carries over the textures that use the old one. Textures held in
// memory stay there; the new mode applies to those added or queried afterwards.
void DefaultTextureSystem::initializeFileCache(uint32_t mode, const char* path)
{
    auto cache = std::make_unique<FileCacheDisk>();
    if (path && path[0])
        cache->configure(kCacheBytes, path, kCacheLineSize);
    else
        cache->FileCache::configure(kCacheBytes, "", kCacheLineSize); // no folder: nothing is swapped out
    // Line storage: the registry's block when it is large enough, else a
    // larger one taken over once the old cache is done with the old block.
    Array<uint8_t, 0> larger;
    if (m_cacheMemory.getSize() < cache->getCacheSize())
    {
        if (!larger.setSize(cache->getCacheSize(), false)) throw std::bad_alloc();
        cache->setCacheStorage(larger.getPtr());
    }
    else
        cache->setCacheStorage(m_cacheMemory.getPtr());
    // Textures swapped out to the old cache go on reading their files
    // through the new one: the new cache learns every file first (which may
    // fail), then the textures move over. One whose file the old cache does
    // not know comes back into memory, read through the old cache.
    std::vector<const TextureBase*> adopted, orphans;
    if (m_fileCache)
        for (const TextureBase* texture : m_textures)
        {
            if (texture->m_fileCache != m_fileCache.get()) continue;
            // A negative file index means there is no file to adopt.
            const bool known = texture->m_cacheFileIndex >= 0 &&
                               cache->adoptDiskCache(*m_fileCache, static_cast<uint32_t>(texture->m_cacheFileIndex),
                                                     texture->getRawSize());
            (known ? adopted : orphans).push_back(texture);
        }
    for (const TextureBase* texture : orphans)
        texture->setTexCache(nullptr);
    for (const TextureBase* texture : adopted)
        texture->m_fileCache = cache.get();
    if (larger.getSize()) m_cacheMemory = std::move(larger);
    m_cacheMode = mode;
    // Destroys the old cache, so it must follow the loops above, which leave no listed texture
    // relying on it.
    m_fileCache = std::move(cache);
}

// When fromCache comes back true, the caller holds a private copy and must hand it to
// releaseCachedTextureData; otherwise the pointer is the texture's own memory.
const void* DefaultTextureSystem::getCachedTextureData(const TextureBase* texture, bool& fromCache)
{
    fromCache = false;
    if (!texture || indexOf(texture) == kNotFound) return nullptr;
    // Only a texture whose texels live in a cache file needs a buffer.
    if (!texture->isSwappedOut() || !texture->m_fileCache) return texture->begin();
    const uint32_t bytes = texture->getRawSize();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes ? bytes : 1]);
    if (bytes)
        texture->m_fileCache->loadDiskCache(static_cast<uint32_t>(texture->m_cacheFileIndex), buffer.get(), bytes);
    // Taken before the move below, as it is both the map key and the result.
    const void* data = buffer.get();
    {
        // The lock covers only the map insertion, not the disk read before it.
        std::lock_guard<std::mutex> hold(m_buffersLock);
        m_buffers.emplace(data, std::move(buffer));
    }
    fromCache = true;
    return data;
}

void DefaultTextureSystem::releaseCachedTextureData(const void* data)
{
    std::lock_guard<std::mutex> hold(m_buffersLock);
    // A pointer that is not in the map, such as one from begin(), is ignored.
    m_buffers.erase(data);
}

void DefaultTextureSystem::serialize(StreamBase& stream) const
{
    const uint32_t count = static_cast<uint32_t>(m_textures.getSize());
    stream.write(&count, sizeof count);
    for (const TextureBase* texture : m_textures)
    {
        const uint32_t type = static_cast<uint32_t>(texture->m_type);
        // The address serves only as an identity: deserialize gives it to the translator to map
        // old pointers to new textures. Type, address and payload must be read back in this order.
        const uint64_t address = reinterpret_cast<uint64_t>(texture);
        stream.write(&type, sizeof type);
        stream.write(&address, sizeof address);
        texture->serialize(stream);
    }
}

// Replaces the current list. The textures are appended but not swapped out, even in cache mode 1.
void DefaultTextureSystem::deserialize(StreamBase& stream, PointerTranslator* translator, uint32_t version)
{
    clear();
    uint32_t count = 0;
    stream.read(&count, sizeof count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t stored = 0;
        stream.read(&stored, sizeof stored);
        const int kind = storedKind(stored, version);
        if (kind < 0)
        {
            LogWriter::getInstance().print(LOG_ERROR, "Texture format not found %d\n", static_cast<int>(stored));
            // Ends the load, since a kind of -1 must not reach the kKinds lookup. Textures read so
            // far stay in the list.
            ErrorStruct::processError(kSource, 0, "0", "not implemented", 5);
        }
        std::unique_ptr<TextureBase> texture(kKinds[kind].m_create());
        uint64_t address = 0;
        stream.read(&address, sizeof address);
        texture->deserialize(stream, version);
        LogWriter::getInstance().print(LOG_TEX, "Format %s: %d x %d\n", kKinds[kind].m_format, texture->m_res.x,
                                       texture->m_res.y);
        append(texture.get());
        const TextureBase* added = texture.release();
        if (translator) translator->pushBack(address, const_cast<TextureBase*>(added), PointerTranslator::Kind::Texture);
    }
}
} // namespace Tarnel
