/*
 * Runs a kernel repeatedly until the texture cache has nothing left to load for it. The caller
 * records the kernel's arguments once in an OocLaunchArgs, and runOocLoop binds them to a new
 * launcher on each pass, launches, then lets the cache load what was requested. The report
 * separates a failure from a loop that merely ran out of passes.
 */
#include "World/gpu/RtGpuOocLoop.h"

#include <Base/LogWriter.h>
#include <Profiling/ProfLogger.h>

#include "Cache/FileCacheCLUtil.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Device.h"

namespace Tarnel
{
const GraphMaterialSystem* oocShadingSystem(const WorldRTGpu* world, const MaterialSystemBase* materials)
{
    // The type test must come before the cast below, which does no checking of its own.
    if (!world || !world->isOocEnabled() || !materials || materials->m_systemType != GraphMaterialSystem::kSystemType)
        return nullptr;
    return static_cast<const GraphMaterialSystem*>(materials);
}

OocLaunchArgs& OocLaunchArgs::buffer(kvn::BufferBase* b)
{
    m_entries.push_back({Kind::kBuffer, {b, 0}, 0, 0});
    return *this;
}

OocLaunchArgs& OocLaunchArgs::buffers(const kvn::BufferInfo* list, int n)
{
    for (int k = 0; k < n; ++k) m_entries.push_back({Kind::kBuffer, list[k], 0, 0});
    return *this;
}

OocLaunchArgs& OocLaunchArgs::cache()
{
    m_entries.push_back({Kind::kCache, {}, 0, 0});
    return *this;
}

OocLaunchArgs& OocLaunchArgs::bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    // Constants are copied, so the caller's value may go out of scope before bind. An offset is
    // stored because the byte vector can move as it grows: a 4-byte value followed by a 16-byte
    // one gets offsets 0 and 4.
    m_entries.push_back({Kind::kConstant, {}, m_bytes.size(), size});
    m_bytes.insert(m_bytes.end(), p, p + size);
    return *this;
}

void OocLaunchArgs::bind(kvn::Launcher& launcher, FileCacheCLUtil& cache) const
{
    // Walks the entries in the order they were added, which therefore has to match the kernel's
    // parameters.
    for (const Entry& e : m_entries)
        switch (e.m_kind)
        {
        case Kind::kBuffer: launcher.setBuffers(&e.m_buffer, 1); break;
        case Kind::kConstant: launcher.setConst(m_bytes.data() + e.m_offset, e.m_size); break;
        case Kind::kCache: cache.setArgsRequests(&launcher); break;
        }
}

OocLoopReport runOocLoop(WorldRTGpu* world, const kvn::Kernel* kernel, const kvn::ThreadsToExec& exec,
                         const OocLaunchArgs& args, const char* name, const char* file, const char* options)
{
    OocLoopReport report;
    FileCacheCLUtil* cache = world ? world->getFileCacheUtil() : nullptr;
    if (!kernel || !cache)
    {
        report.m_status = 1;
        return report;
    }
    const int nx = static_cast<int>(exec.m_nx), ny = static_cast<int>(exec.m_ny);
    const int wgx = static_cast<int>(exec.m_wgx), wgy = static_cast<int>(exec.m_wgy);
    // An empty range counts as converged with no pass made.
    if (nx == 0 || ny == 0)
    {
        report.m_converged = true;
        return report;
    }
    while (report.m_passes < kOocMaxIterations && !report.m_converged)
    {
        {
            ProfLogger pass(world->getProfile(), "X");
            // The first pass raises every item's flag; later ones run only
            // the items whose fetches missed.
            cache->prepare(report.m_passes == 0 ? nx * ny : 0);
            kvn::Launcher launcher(world->getDevice(), kernel);
            args.bind(launcher, *cache);
            float ms = 0.f;
            if (launcher.launch2D(nx, ny, wgx, wgy, nullptr, ms) != CL_SUCCESS)
            {
                report.m_status = 1;
                // Leaves the whole loop, so the failed pass is neither counted nor followed by a
                // load.
                break;
            }
            world->addProfile(name, ms, nx, ny, wgx, wgy, file, options);
        }
        ++report.m_passes;
        ProfLogger load(world->getProfile(), "L");
        // A load result of 0 means the pass requested nothing, so its output is final.
        report.m_converged = cache->load() == 0;
    }
    // Reaching the pass limit leaves m_status at 0; a caller has to look at m_converged to notice
    // it.
    if (report.m_status == 0 && !report.m_converged)
        LogWriter::getInstance().print(LOG_ERROR, "OOC: max iteration reached\n");
    world->setGpuMemoryUsage("ooc related", cache->getMemUsage());
    return report;
}
} // namespace Tarnel
