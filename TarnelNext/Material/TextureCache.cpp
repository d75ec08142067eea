#include "Material/TextureCache.h"

#include "Material/Texture/TextureBase.h"

namespace TarnelNext
{
TextureCache::TextureCache(KzrBackend* backend) : m_backend(backend) {}

TextureCache::~TextureCache()
{
    for (auto& entry : m_textures)
        entry.second->removeReference();
}

TextureBase* TextureCache::find(const std::string& key) const
{
    const auto it = m_textures.find(key);
    return it == m_textures.end() ? nullptr : it->second;
}

TextureBase* TextureCache::insert(const std::string& key, TextureBase* texture)
{
    if (!texture)
        return nullptr;
    const auto [it, added] = m_textures.emplace(key, texture);
    if (added)
        texture->addReference();
    return it->second;
}
} // namespace TarnelNext
