#pragma once

// TarnelNext::Scene: the engine's scene object (kind 6). It will hold the
// camera, the environment light, the background image and one world and one
// integrator per device; a render pass hands its integrators to the tile
// dispatcher. Until worlds and integrators are built for it, a scene has
// none and a pass renders nothing.
#include "Common/Node.h"
#include "Core/KzrBackend.h"

namespace Tarnel
{
class ThreadPool;
class ProfData;
} // namespace Tarnel

namespace TarnelNext
{
class Options;

class Scene : public Node
{
public:
    // What the render context hands to each pass.
    struct RenderArgs
    {
        Tarnel::ThreadPool* m_threadPool = nullptr;
        Tarnel::ProfData* m_profData = nullptr;
    };

    Scene() : Node(Tarnel::NODE_SCENE) {}

    // Number of integrators (one per usable device).
    int getIntegratorCount() const { return 0; }
    // Renders one pass into target; returns when every tile has finished.
    void render(const RenderTarget& target, const Options& options, RenderArgs& args);
    // The first integrator's answer for the statistic; 0 without one.
    uint64_t getStatistics(const char* name) const;
};
} // namespace TarnelNext
