/*
 * Keeps one counted reference on a texture together with its index in a texture system. Both ways
 * of taking a texture release the old one first, so at most one reference is held at a time.
 */
#include "Light/LightTextureBinding.h"

#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

namespace Tarnel
{
namespace
{
void takeReference(const TextureBase* texture)
{
    const_cast<TextureBase*>(texture)->addReference();
}
} // namespace

void LightTextureBinding::bind(const TextureSystemBase* system, const TextureBase* texture)
{
    release();
    if (!texture || !system)
        return;
    const uint32_t index = system->indexOf(texture);
    // Returning here leaves the binding empty, with any earlier system still remembered for
    // rebind.
    if (index == 0xFFFFFFFFu)
        return;
    takeReference(texture);
    m_texture = texture;
    m_index = static_cast<int32_t>(index);
    m_system = system;
}

void LightTextureBinding::release()
{
    const TextureBase* texture = m_texture;
    // The members are cleared before the reference is dropped, so the binding never points at a
    // texture it has given up.
    m_texture = nullptr;
    m_index = -1;
    if (texture)
        const_cast<TextureBase*>(texture)->removeReference();
}

void LightTextureBinding::rebind(int32_t index)
{
    release();
    m_index = index;
    if (!m_system || index < 0)
        return;
    if (const TextureBase* texture = m_system->get(index))
    {
        takeReference(texture);
        m_texture = texture;
    }
}
} // namespace Tarnel
