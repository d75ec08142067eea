#pragma once

// TarnelNext::TextureCompileOnce: the textures that displacement has sent to
// compile during one scene compile. Meshes compile in parallel and may share
// a displacement texture: the first mesh to claim a texture compiles it, the
// others wait for that compile instead of running their own. The scene
// compiler starts each node phase with reset, so a later update compiles
// changed textures again.
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace TarnelNext
{
class TextureBase;

class TextureCompileOnce
{
public:
    enum State : int
    {
        kPending = 0,
        kDone = 1,
        kFailed = 2,
    };
    using Slot = std::shared_ptr<std::atomic<int>>;

    // The texture's slot; `first` tells whether this call made it (the
    // caller then compiles the texture and finishes the slot).
    Slot claim(const TextureBase* texture, bool& first);
    void reset();

private:
    std::mutex m_lock;
    std::unordered_map<const TextureBase*, Slot> m_slots;
};
} // namespace TarnelNext
