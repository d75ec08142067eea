#pragma once

// TarnelNext::TextureCache: the textures made for image files named by
// material documents, one per path, so that a file used by several
// materials is read once. query makes a missing texture through the engine
// interface (create, set its resolution, hand over its texels) and keeps it
// until the cache goes, when each is handed back to the engine interface.
// Entries are keyed by the path itself; the path's one-at-a-time hash only
// spreads them over the buckets. No lock: one thread uses a cache.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class KzrBackend;

namespace TarnelNext
{
class TextureBase;

class TextureCache
{
public:
    // The path's 32-bit one-at-a-time hash (bytes read as signed values).
    static uint32_t pathHash(const char* path);

    explicit TextureCache(KzrBackend* backend);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The texture for the image file at path: the one made earlier, or a new
    // one when the path names a regular file that decodes. Null otherwise,
    // and then nothing is kept, so a later query tries again.
    TextureBase* query(const char* path);
    // The texture kept for path, or null; reads nothing.
    TextureBase* find(const std::string& path) const;
    // Keeps a texture made elsewhere under path, taking a reference on it
    // (released through the engine interface with the others); a path
    // already held keeps its texture and returns it.
    TextureBase* insert(const std::string& path, TextureBase* texture);
    size_t size() const { return m_textures.size(); }

private:
    struct TextureSet
    {
        TextureBase* texture = nullptr;
        std::string path;
    };
    struct PathHasher
    {
        size_t operator()(const std::string& path) const { return pathHash(path.c_str()); }
    };

    KzrBackend* m_backend;
    std::unordered_map<std::string, TextureSet, PathHasher> m_textures;
};
} // namespace TarnelNext
