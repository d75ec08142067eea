#include "Core/RenderTileJob.h"

#include <Base/Atomic.h>

namespace TarnelNext
{
namespace
{
// Counts the job out of the running jobs however it leaves (a line that
// throws is reported by the pool; the waiting integrator must still see the
// count reach 0).
struct CountOut
{
    int* m_running;
    ~CountOut() { Tarnel::atomAdd(*m_running, -1); }
};
} // namespace

void RenderTileJob::run(Args* args) const
{
    const CountOut countOut{args->m_runningJobs};
    for (;;)
    {
        const int index = Tarnel::atomAdd(*args->m_lineCounter, 1);
        if (index < 0 || index >= args->m_nLines)
            break;
        const Line& line = args->m_lines[index];
        args->m_integrator->renderTileLine(args->m_camera, args->m_world, args->m_size, line.m_tileIndex,
                                           line.m_lineIndex, int2{line.m_originX, line.m_originY},
                                           *args->m_options, args->m_optionOverride, args->m_arg, args);
    }
}
} // namespace TarnelNext
