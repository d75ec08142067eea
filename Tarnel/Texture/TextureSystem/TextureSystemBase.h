#pragma once

// The registry of textures: a texture's position in it is its texture index,
// which materials, lights and the device texture table use.
#include "Base/ReferencedObject.h"

#include <cstdint>

namespace Tarnel
{
class FileCache;
class PointerTranslator;
class StreamBase;
class TextureBase;

class TextureSystemBase : public ReferencedObject
{
public:
    // Forward iterator over the registered textures; obtained from begin()
    // and deleted by the caller.
    class IteratorBase
    {
    public:
        virtual ~IteratorBase() = default;
        virtual const TextureBase* operator*() const = 0;
        virtual IteratorBase& operator++() = 0;
        virtual bool isValid() const = 0;
    };

    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;

    ~TextureSystemBase() override = default;

    // Registers a new texture with one reference; a registered one keeps its
    // count. Returns the texture's index.
    virtual uint32_t pushBack(const TextureBase* texture) = 0;
    // Registers the texture when it is new, and in every case takes one
    // reference on it; returns its index.
    virtual uint32_t pushBack2(const TextureBase* texture) = 0;
    // Drops one reference; the last one takes the texture out (remove).
    virtual void pop(TextureBase* texture) = 0;
    // The texture of that name, loaded from its image file when it is not
    // registered yet; null when the file cannot be found or read.
    virtual const TextureBase* query(const char* name) = 0;
    // Index of the texture, or kNotFound when it is not registered.
    virtual uint32_t indexOf(const TextureBase* texture) const = 0;
    // Index of the first texture of that name, or kNotFound.
    virtual uint32_t indexOf(const char* name) const = 0;
    // Takes the texture out of the registry and drops the registry's
    // reference (deleting it when that was the last).
    virtual void remove(TextureBase* texture) = 0;
    // The texture at an index, or null.
    virtual const TextureBase* get(int index) const = 0;
    virtual IteratorBase* begin() const = 0;
    virtual IteratorBase* end() const = 0;
    // Drops every texture's registry reference; the registry is then empty.
    virtual void clear() = 0;
    virtual FileCache* getFileCache() = 0;
    // Sets the swap-out mode (1: registered textures leave host memory) and
    // the folder of the cache files.
    virtual void initializeFileCache(uint32_t mode, const char* path) = 0;
    // The whole raw data of a registered texture (null otherwise); fromCache
    // tells that it is a buffer to hand back to releaseCachedTextureData.
    virtual const void* getCachedTextureData(const TextureBase* texture, bool& fromCache) = 0;
    virtual void releaseCachedTextureData(const void* data) = 0;
    virtual void setChanged(bool changed) { m_changed = changed; }
    virtual bool hasChanged() const { return m_changed; }
    virtual uint64_t getSize() const = 0;
    virtual void serialize(StreamBase& stream) const = 0;
    virtual void deserialize(StreamBase& stream, PointerTranslator* translator, uint32_t version) = 0;

    // Texture gamma of the render context; not read by the registry.
    float m_textureGamma = 1.f;
    bool m_changed = false;
};
} // namespace Tarnel
