#pragma once

// TarnelNext::RenderContext: the engine object behind a core context (kind
// 7). It owns the render options and names the scene to render, the back
// end's thread pool and its material system (none of them owned).
#include "Common/Node.h"
#include "Core/KzrBackend.h"
#include "Core/Options.h"

#include <cstdint>
#include <unordered_set>

namespace Tarnel
{
class ThreadPool;
}

namespace TarnelNext
{
class MaterialSystem;
class Scene;

class RenderContext : public Node
{
public:
    struct Config
    {
        MaterialSystem* m_materialSystem = nullptr;
    };

    explicit RenderContext(const Config& config);
    ~RenderContext() override;

    Options& getOptions() { return m_options; }
    const Options& getOptions() const { return m_options; }

    // Brings the scene up to date for the changes: 0 done or nothing to do,
    // 1 failed (also without a scene), 2 aborted.
    int update(const std::unordered_set<void*>* nodes, Options& options, uint32_t changes);
    // Renders one pass of the scene; nothing without a scene or after a
    // failed update.
    void render(Options& options, const RenderTarget& target);
    // Resolves source into destination for the engine AOV. Nothing happens
    // without a source, or before the first pass has given the options a
    // thread pool.
    void resolve(Tarnel::Node* source, Tarnel::Node* destination, uint32_t aov, Options& options,
                 bool noDisplayGamma);

    Scene* getScene() const { return m_scene; }
    Tarnel::ThreadPool* getThreadPool() const { return m_threadPool; }
    void setThreadPool(Tarnel::ThreadPool* pool) { m_threadPool = pool; }
    MaterialSystem* getMaterialSystem() const { return m_materialSystem; }

private:
    Scene* m_scene = nullptr;
    Tarnel::ThreadPool* m_threadPool = nullptr;
    MaterialSystem* m_materialSystem = nullptr;
    Options m_options;
};
} // namespace TarnelNext
