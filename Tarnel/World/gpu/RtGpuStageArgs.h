#pragma once

// The argument list of one stage-kernel launch of the path tracer, gathered
// in kernel argument order (buffers first, then constants: the launcher
// numbers arguments as they come) and launched over the stage's launch size
// with its profile recorded. The scene, texture and lighting-AOV blocks come
// from RtGpuKernelArgs, so every stage binds them alike.
#include "Shape/RayCastRecords.h"
#include "World/gpu/RtGpuAlgorithmBase.h"
#include "World/gpu/RtGpuKernelArgs.h"
#include "kvn/Launcher.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace Tarnel
{
class MaterialSystemBase;
class SoaBuffer;
class WorldRTGpu;

class RtGpuStageArgs
{
public:
    using RenderTarget = RtGpuAlgorithmBase::RenderTarget;

    RtGpuStageArgs& buffer(kvn::BufferBase* b);
    RtGpuStageArgs& soa(SoaBuffer* b);
    // The header of a structure-of-arrays buffer by value (a kernel's
    // SoaHeader argument); zero words without a buffer.
    RtGpuStageArgs& soaHeader(const SoaBuffer* b);
    // The nine scene buffers and the grid pool.
    RtGpuStageArgs& scene(const WorldRTGpu& world);
    // Texture data, texture headers, data buffers, data-buffer headers.
    RtGpuStageArgs& textures(const WorldRTGpu& world);
    // One generation of path rays: rays, hits, shading data and count.
    RtGpuStageArgs& generation(SoaBuffer* rays, kvn::Buffer<Hit>* hits, SoaBuffer* shadingData,
                               kvn::Buffer<int>* rayCount);
    // The same from a generation record (m_rays, m_hits, m_shadingData,
    // m_rayCount).
    template <typename Generation>
    RtGpuStageArgs& generation(const Generation& g)
    {
        return generation(g.m_rays, g.m_hits, g.m_shadingData, g.m_rayCount);
    }
    // The light headers and the light data.
    RtGpuStageArgs& lights(const WorldRTGpu& world);
    // The lighting AOVs of the target that exist, in channel order.
    RtGpuStageArgs& lightingAovs(const RenderTarget& target);
    // The debug AOVs a shading frame has (m_debugAovs[0 .. m_debugAovCount)).
    template <typename Frame>
    RtGpuStageArgs& debugAovs(const Frame& frame)
    {
        for (int k = 0; k < frame.m_debugAovCount; ++k) buffer(frame.m_debugAovs[k]);
        return *this;
    }
    template <typename T>
    RtGpuStageArgs& value(const T& v)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
        m_constants.push_back({m_bytes.size(), sizeof(T)});
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof(T));
        return *this;
    }

    // Launches over the stage's launch size and records the profile under
    // name; RtGpuPathTraceImpl::kKernelMissing when there is no kernel or
    // the launch is refused, kOk otherwise (an empty launch does nothing).
    int launch(WorldRTGpu* world, const kvn::Kernel* kernel, const kvn::ThreadsToExec& exec, const char* name,
               const char* file, const char* options) const;

    // launch with the kernel of a material system's stage; without a
    // material system there is no such stage to run (kOk).
    int launchMaterial(WorldRTGpu* world, const MaterialSystemBase* materials, int kernelType,
                       const kvn::ThreadsToExec& exec, const char* name, const char* file, const char* options) const;

    // Launches a launcher whose arguments are bound over exec and records
    // the profile under name: kKernelMissing when the device refuses the
    // launch, kOk otherwise (an empty launch does nothing).
    static int launchBound(WorldRTGpu* world, kvn::Launcher& launcher, const kvn::ThreadsToExec& exec,
                           const char* name, const char* file, const char* options);

    // The first non-zero status of a sequence of stages, kOk when all passed.
    static int firstError(std::initializer_list<int> statuses);

    // A failed stage of the frame loop: the engine's error text names the
    // stage (and carries the device compiler's log when a program did not
    // build) unless an earlier failure already wrote it; returns status.
    static int stageFailed(const char* stage, int status);

private:
    RtGpuStageArgs& block(int n, int capacity);

    struct Constant
    {
        size_t m_offset;
        size_t m_size;
    };
    kvn::BufferInfo m_block[RtGpuKernelArgs::kLightingAovCount] = {};
    std::vector<kvn::BufferInfo> m_buffers;
    std::vector<Constant> m_constants;
    std::vector<unsigned char> m_bytes;
};
} // namespace Tarnel
