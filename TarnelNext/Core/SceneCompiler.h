#pragma once

// TarnelNext::SceneCompiler: the update step of a render. Given the engine
// nodes of a scene and the change word it compiles the changed nodes, the
// materials' textures and then every world of the scene on the thread pool.
#include <cstdint>
#include <unordered_set>

namespace Tarnel
{
class ThreadPool;
class ProfData;
} // namespace Tarnel

namespace TarnelNext
{
class MaterialSystem;
class Options;
class Scene;

class SceneCompiler
{
public:
    struct CompileArgs
    {
        Tarnel::ThreadPool* m_threadPool = nullptr;
        Tarnel::ProfData* m_profData = nullptr;
        uint32_t m_changes = 0;
        MaterialSystem* m_materialSystem = nullptr;
        Options* m_options = nullptr;
    };

    // 0 success, 1 a world could not be brought up to date, 2 aborted.
    static uint32_t compile(const std::unordered_set<void*>* nodes, Scene* scene, CompileArgs& args);
};
} // namespace TarnelNext
