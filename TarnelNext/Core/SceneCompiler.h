#pragma once

// TarnelNext::SceneCompiler: the update step of a render. Given the engine
// nodes of a scene and the change word it compiles the changed nodes, the
// materials' textures and then every world of the scene on the thread pool,
// each phase finished before the next starts.
#include "Core/WorldBase.h"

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

    // The camera-only change word.
    static constexpr uint32_t kCameraOnly = 128;
    static constexpr uint32_t kLights = 4;

    // 0 success, 1 a world could not be brought up to date, 2 aborted.
    static uint32_t compile(const std::unordered_set<void*>* nodes, Scene* scene, CompileArgs& args);

    // The node list a compile hands to the worlds: for a camera-only word
    // the cameras in set order; otherwise the shapes, lights, cameras and
    // textures ordered by kind, then by serial id. counts[k] receives the
    // number of kind-k nodes.
    static WorldBase::NodeList buildNodeList(const std::unordered_set<void*>& nodes, uint32_t changes,
                                             uint32_t* counts);
};
} // namespace TarnelNext
