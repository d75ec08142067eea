#pragma once

// TarnelNext::Dispatcher: one render pass. DispatcherSingle cuts the target
// into 16 x 16 tiles in a square spiral from the centre and runs one render
// job per integrator over a shared tile counter; each job merges its tiles
// into the target and the AOV frame buffers.
#include "Common/VectorTypes.h"
#include "Core/KzrBackend.h"

#include <vector>

namespace Tarnel
{
class ThreadPool;
class ProfData;
} // namespace Tarnel

namespace TarnelNext
{
class Options;
class Scene;

class Dispatcher
{
public:
    struct Args
    {
        Scene* m_scene = nullptr;
        RenderTarget m_target;
        const Options* m_options = nullptr;
        Tarnel::ThreadPool* m_threadPool = nullptr;
        Tarnel::ProfData* m_profData = nullptr;
    };

    static constexpr int kTileEdge = 16;
    static constexpr int kTilePixels = kTileEdge * kTileEdge;
    static constexpr int kTilesPerArea = 256;
    static constexpr int kAnyQueue = 0xFFFFFF;

    virtual ~Dispatcher() = default;
    virtual void dispatch(const Args& args) = 0;

    // Tile origins of the target in spiral order from the centre tile. The
    // list belongs to one dispatch, so concurrent dispatches of different
    // contexts never share it.
    static std::vector<int2> buildTileSpiral(const RenderTarget& target);
};

class DispatcherSingle : public Dispatcher
{
public:
    void dispatch(const Args& args) override;
};
} // namespace TarnelNext
