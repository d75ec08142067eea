#pragma once

// The page-in loop of every path-tracer stage that samples out-of-core
// textures: the stage's kernel runs over all its work items, the items whose
// texture lines were missing ask the texture cache for them and keep their
// fault flag raised, the cache loads the lines, and the kernel runs again for
// the flagged items only, until a pass asks for nothing or the pass limit is
// reached.
#include "kvn/Buffer.h"
#include "kvn/Launcher.h"

#include <cstddef>
#include <cstdint>
#include <vector>


namespace Tarnel
{
class FileCacheCLUtil;
class GraphMaterialSystem;
class MaterialSystemBase;
class WorldRTGpu;

// Passes of one page-in loop at most.
constexpr int kOocMaxIterations = 20;

// The material system whose shading kernels a stage runs through the page-in
// loop: the graph material system of a world with out-of-core textures; null
// otherwise (the stage then launches its in-core kernel).
const GraphMaterialSystem* oocShadingSystem(const WorldRTGpu* world, const MaterialSystemBase* materials);

// The arguments of an out-of-core kernel in kernel order: buffers, constants
// and, at one place, the texture cache's request arguments.
class OocLaunchArgs
{
public:
    OocLaunchArgs& buffer(kvn::BufferBase* b);
    OocLaunchArgs& buffers(const kvn::BufferInfo* list, int n);
    // The seven cache arguments (FileCacheCLUtil::setArgsRequests).
    OocLaunchArgs& cache();
    template <typename T>
    OocLaunchArgs& value(const T& v)
    {
        return bytes(&v, sizeof(T));
    }
    OocLaunchArgs& bytes(const void* data, size_t size);
    void bind(kvn::Launcher& launcher, FileCacheCLUtil& cache) const;

private:
    enum class Kind : uint8_t
    {
        kBuffer,
        kConstant,
        kCache
    };
    struct Entry
    {
        Kind m_kind;
        kvn::BufferInfo m_buffer;
        size_t m_offset;
        size_t m_size;
    };
    std::vector<Entry> m_entries;
    std::vector<unsigned char> m_bytes;
};

struct OocLoopReport
{
    int m_status = 0;        // 0, or 1 when the kernel, the cache or a launch is missing
    int m_passes = 0;        // kernel launches made
    bool m_converged = false; // the last pass asked for no line
};

// Runs kernel over exec (n = nx * ny work items, fault flags raised on the
// first pass) with the world's texture cache. Each pass is timed in a
// profiler scope "X", each load in one named "L"; a loop that ends at the
// pass limit logs "OOC: max iteration reached\n" (category Error) and keeps
// what its last pass wrote. The cache's device memory is recorded as "ooc
// related".
OocLoopReport runOocLoop(WorldRTGpu* world, const kvn::Kernel* kernel, const kvn::ThreadsToExec& exec,
                         const OocLaunchArgs& args, const char* name, const char* file, const char* options);
} // namespace Tarnel
