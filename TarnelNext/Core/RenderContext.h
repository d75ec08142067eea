#pragma once

// TarnelNext::RenderContext: the engine object behind a core context (kind
// 7). It owns the render options, holds a reference on the scene it renders
// and names the back end's thread pool and material system (not owned). It
// brings the scene up to date (light path expressions, then the scene
// compiler), renders passes and resolves accumulation frame buffers.
#include "Common/Node.h"
#include "Core/KzrBackend.h"
#include "Core/Options.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace Tarnel
{
class ThreadPool;
class ProfData;
} // namespace Tarnel

namespace TarnelNext
{
class DeviceExt;
class MaterialSystem;
class Scene;

// The profile store, present when TN_PROFILE was set at construction; its
// destruction writes "tarnelnext.json" into the log directory.
class RcImpl
{
public:
    RcImpl();
    ~RcImpl();
    RcImpl(const RcImpl&) = delete;
    RcImpl& operator=(const RcImpl&) = delete;

    Tarnel::ProfData* m_profData = nullptr;
};

class RenderContext : public Node
{
public:
    struct Config
    {
        std::vector<DeviceExt*> m_devices;
        MaterialSystem* m_materialSystem = nullptr;
    };

    explicit RenderContext(const Config& config);
    ~RenderContext() override;

    Options& getOptions() { return m_options; }
    const Options& getOptions() const { return m_options; }

    // Brings the scene up to date for the changes: 0 done or nothing to do,
    // 1 failed (also without a scene), 2 aborted. Changed light path
    // expressions are compiled first, also for a change word of 0.
    int update(const std::unordered_set<void*>* nodes, Options& options, uint32_t changes);
    // Renders one pass of the scene; nothing without a scene or after a
    // failed update.
    void render(Options& options, const RenderTarget& target);
    // Resolves source into destination for the engine AOV. Nothing happens
    // without a source, or (for a host source) before the first pass has
    // given the options a thread pool. A destination that is not a frame
    // buffer of the source's kind, is the source itself or is smaller than
    // it fails with -12; a device resolve whose kernel does not build or
    // whose buffers are missing fails with -18 and launches nothing.
    void resolve(Tarnel::Node* source, Tarnel::Node* destination, uint32_t aov, Options& options,
                 bool noDisplayGamma);
    // The scene's answer for the statistic; 0 without a scene.
    uint64_t getStatistics(const char* name) const;

    // The context keeps a reference on its scene until another replaces it
    // or the context ends; null detaches it.
    void setScene(Scene* scene);
    Scene* getScene() const { return m_scene; }
    Tarnel::ThreadPool* getThreadPool() const { return m_threadPool; }
    void setThreadPool(Tarnel::ThreadPool* pool) { m_threadPool = pool; }
    MaterialSystem* getMaterialSystem() const { return m_materialSystem; }
    Tarnel::ProfData* getProfData() const { return m_impl->m_profData; }

private:
    void resolveOnHost(Tarnel::Node* source, Tarnel::Node* destination, uint32_t aov, Options& options,
                       bool noDisplayGamma);
    void resolveOnDevice(Tarnel::Node* source, Tarnel::Node* destination, const Options& options);

    Scene* m_scene = nullptr;
    Tarnel::ThreadPool* m_threadPool = nullptr;
    MaterialSystem* m_materialSystem = nullptr;
    Options m_options;
    std::unique_ptr<RcImpl> m_impl;
};
} // namespace TarnelNext
