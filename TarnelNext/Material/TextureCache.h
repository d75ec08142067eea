#pragma once

// TarnelNext::TextureCache: the textures a back end loaded from files, keyed
// by what identifies a load (path and the options that change its texels),
// so that a file used by several materials is loaded once. The cache holds
// one reference on each texture and drops it when it goes.
#include <string>
#include <unordered_map>

class KzrBackend;

namespace TarnelNext
{
class TextureBase;

class TextureCache
{
public:
    explicit TextureCache(KzrBackend* backend);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The texture cached under key, or null.
    TextureBase* find(const std::string& key) const;
    // Caches texture under key, taking a reference on it; a key already held
    // keeps its texture and returns it.
    TextureBase* insert(const std::string& key, TextureBase* texture);
    size_t size() const { return m_textures.size(); }

private:
    KzrBackend* m_backend;
    std::unordered_map<std::string, TextureBase*> m_textures;
};
} // namespace TarnelNext
