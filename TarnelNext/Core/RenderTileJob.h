#pragma once

// TarnelNext::RenderTileJob: the tile-line job of the host build. The CPU
// integrator turns a batch of tiles into line records (16 per tile), fills
// one argument block and pushes one Tarnel::Job<RenderTileJob, Args*> per
// pool worker. Each job takes line indices from the shared counter until they
// run out, renders those lines, then counts itself out of the running jobs.
#include "Common/VectorTypes.h"
#include "Core/IntegratorBase.h"

#include <Base/Thread/Job.h>

#include <cstdint>

namespace TarnelNext
{
class Camera;
class Options;
class WorldGpu;

// What renders one line of one tile with the host build of the kernels (the
// CPU integrator). Called concurrently for different lines.
class TileLineRenderer
{
public:
    virtual ~TileLineRenderer() = default;
    virtual void renderTileLine(const Camera* camera, const WorldGpu* world, int2 size, int tileIndex, int lineIndex,
                                int2 tileOrigin, const Options& options,
                                const IntegratorBase::OptionOverride* optionOverride, int arg,
                                const void* args) = 0;
};

struct RenderTileJob
{
    // Lines per tile.
    static constexpr int kLinesPerTile = 16;

    // One line of one tile.
    struct Line
    {
        int32_t m_originX;
        int32_t m_originY;
        int32_t m_tileIndex;
        int32_t m_lineIndex; // within the tile
    };

    // Shared by every job of one batch; the two counters are the only fields
    // the jobs write.
    struct Args
    {
        TileLineRenderer* m_integrator = nullptr;
        const Camera* m_camera = nullptr;
        const WorldGpu* m_world = nullptr;
        int2 m_size = {0, 0};
        const Line* m_lines = nullptr;
        int32_t m_nLines = 0;
        const Options* m_options = nullptr;
        const IntegratorBase::OptionOverride* m_optionOverride = nullptr;
        int32_t m_arg = 0;
        int* m_lineCounter = nullptr;  // next line to take, starts at 0
        int* m_runningJobs = nullptr;  // incremented once per pushed job by the pusher
    };

    void run(Args* args) const;
};

using RenderTileLineJob = Tarnel::Job<RenderTileJob, RenderTileJob::Args*>;
} // namespace TarnelNext
