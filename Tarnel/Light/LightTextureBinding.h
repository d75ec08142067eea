#pragma once

// A light's hold on a texture of a texture system: the texture with one
// reference, its index in the system, and the system (not owned). Used by
// the lights that read a profile or emission texture.
#include <cstdint>

namespace Tarnel
{
class TextureBase;
class TextureSystemBase;

class LightTextureBinding
{
public:
    LightTextureBinding() = default;
    // Releases the texture held.
    ~LightTextureBinding() { release(); }
    LightTextureBinding(const LightTextureBinding&) = delete;
    LightTextureBinding& operator=(const LightTextureBinding&) = delete;

    // Drops the current texture; then, when texture is registered in
    // system, keeps it with one reference and remembers its index and the
    // system.
    void bind(const TextureSystemBase* system, const TextureBase* texture);
    // Releases the texture held, index -1; the system is remembered.
    void release();
    // Drops the current texture and takes the one at index of the known
    // system (none when there is no system or no such texture); the index
    // is kept either way.
    void rebind(int32_t index);

    const TextureBase* getTexture() const { return m_texture; }
    int32_t getIndex() const { return m_index; }

private:
    const TextureBase* m_texture = nullptr;
    int32_t m_index = -1;
    const TextureSystemBase* m_system = nullptr;
};
} // namespace Tarnel
