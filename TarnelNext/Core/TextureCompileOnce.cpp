/*
 * Keeps one shared state per texture behind a mutex.
 */
#include "Core/TextureCompileOnce.h"

namespace TarnelNext
{
TextureCompileOnce::Slot TextureCompileOnce::claim(const TextureBase* texture, bool& first)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Slot& slot = m_slots[texture];
    first = !slot;
    if (first) slot = std::make_shared<std::atomic<int>>(kPending);
    return slot;
}

void TextureCompileOnce::reset()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Callers that still hold a slot keep it alive through their shared pointer.
    m_slots.clear();
}
} // namespace TarnelNext
