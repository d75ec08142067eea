/*
 * Collects the buffers and constants of one kernel launch through chained calls, then binds and
 * runs them. Buffers and constants go to separate lists, so order matters within each list but not
 * between them. The launch functions return status codes instead of throwing; firstError reduces
 * several codes to one, and stageFailed turns a code into the shared error text and a log line.
 */
#include "World/gpu/RtGpuStageArgs.h"

#include "ClKernels/SoaAccess.h"
#include "World/gpu/RtGpuPathTrace.h"
#include "World/gpu/RtGpuPathTraceImpl.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Material/MaterialSystemBase.h>

#include "kvn/BuildFailures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Tarnel
{
// A null buffer is still recorded and keeps its position, so the arguments after it do not shift.
RtGpuStageArgs& RtGpuStageArgs::buffer(kvn::BufferBase* b)
{
    m_buffers.push_back({b, 0});
    return *this;
}

RtGpuStageArgs& RtGpuStageArgs::soa(SoaBuffer* b)
{
    return buffer(b ? &b->getBuffer() : nullptr);
}

RtGpuStageArgs& RtGpuStageArgs::soaHeader(const SoaBuffer* b)
{
    // Zeroed first, so a missing buffer gives the kernel a header with capacity 0. The words are
    // copied at this call; a later reserve on the buffer does not change them.
    gm::SoaHeader h{};
    if (b) std::memcpy(h.m_words, b->getHeader(), sizeof h.m_words);
    return value(h);
}

RtGpuStageArgs& RtGpuStageArgs::scene(const WorldRTGpu& world)
{
    // m_block is only scratch space: block() copies its entries out at once, so the next block
    // call may overwrite it.
    return block(RtGpuKernelArgs::sceneBlock(&world, m_block), RtGpuKernelArgs::kSceneBlockCount);
}

RtGpuStageArgs& RtGpuStageArgs::textures(const WorldRTGpu& world)
{
    return block(RtGpuKernelArgs::textureBlock(&world, m_block), RtGpuKernelArgs::kTextureBlockCount);
}

RtGpuStageArgs& RtGpuStageArgs::generation(SoaBuffer* rays, kvn::Buffer<Hit>* hits, SoaBuffer* shadingData,
                                           kvn::Buffer<int>* rayCount)
{
    return soa(rays).buffer(hits).soa(shadingData).buffer(rayCount);
}

RtGpuStageArgs& RtGpuStageArgs::lights(const WorldRTGpu& world)
{
    return buffer(world.getLightHeader()).buffer(world.getLightData());
}

RtGpuStageArgs& RtGpuStageArgs::lightingAovs(const RenderTarget& target)
{
    // The number of entries depends on the target, so the positions of buffers added afterwards
    // depend on it too.
    return block(RtGpuKernelArgs::lightingAovs(target, m_block), RtGpuKernelArgs::kLightingAovCount);
}

int RtGpuStageArgs::launch(WorldRTGpu* world, const kvn::Kernel* kernel, const kvn::ThreadsToExec& exec,
                           const char* name, const char* file, const char* options) const
{
    // Tested before the launch size, so a missing kernel is reported even when there is nothing to
    // launch.
    if (!kernel) return RtGpuPathTraceImpl::kKernelMissing;
    if (exec.m_nx == 0 || exec.m_ny == 0) return RtGpuPathTraceImpl::kOk;
    kvn::Launcher launcher(world->getDevice(), kernel);
    launcher.setBuffers(m_buffers.data(), static_cast<int32_t>(m_buffers.size()));
    // Constants are stored as offsets and become pointers only here, because m_bytes may move in
    // memory while it grows. The list is not altered, so it can be launched again.
    for (const Constant& c : m_constants) launcher.setConst(m_bytes.data() + c.m_offset, c.m_size);
    return launchBound(world, launcher, exec, name, file, options);
}

int RtGpuStageArgs::launchMaterial(WorldRTGpu* world, const MaterialSystemBase* materials, int kernelType,
                                   const kvn::ThreadsToExec& exec, const char* name, const char* file,
                                   const char* options) const
{
    if (!materials) return RtGpuPathTraceImpl::kOk;
    const auto type = static_cast<MaterialSystemBase::KernelType>(kernelType);
    // The kernel is looked up before launch() sees the size, so an empty launch still asks for its
    // kernel.
    return launch(world, materials->getKernel(world->getDevice(), type, options), exec, name, file, options);
}

int RtGpuStageArgs::launchBound(WorldRTGpu* world, kvn::Launcher& launcher, const kvn::ThreadsToExec& exec,
                                const char* name, const char* file, const char* options)
{
    // Repeated from launch() for callers that bind their own launcher and come here directly.
    if (exec.m_nx == 0 || exec.m_ny == 0) return RtGpuPathTraceImpl::kOk;
    float ms = 0.f;
    const int nx = static_cast<int>(exec.m_nx), ny = static_cast<int>(exec.m_ny);
    const int wgx = static_cast<int>(exec.m_wgx), wgy = static_cast<int>(exec.m_wgy);
    if (launcher.launch2D(nx, ny, wgx, wgy, nullptr, ms) != CL_SUCCESS) return RtGpuPathTraceImpl::kKernelMissing;
    world->addProfile(name, ms, nx, ny, wgx, wgy, file, options);
    return RtGpuPathTraceImpl::kOk;
}

// An argument list is evaluated in full, left to right, before this runs. Stage calls written
// inside the braces therefore all execute, even after one has failed; only the reported status is
// the first.
int RtGpuStageArgs::firstError(std::initializer_list<int> statuses)
{
    for (int s : statuses)
        if (s != RtGpuPathTraceImpl::kOk) return s;
    return RtGpuPathTraceImpl::kOk;
}

int RtGpuStageArgs::stageFailed(const char* stage, int status)
{
    // The first failure keeps its text: once a message exists, later ones are neither stored nor
    // logged, though their status still goes back to the caller.
    if (status == RtGpuPathTraceImpl::kOk || s_error.m_message[0] != '\0') return status;
    std::string text = status == RtGpuPathTrace::kAborted
                           ? std::string("render aborted")
                           : std::string("RtGpuPathTrace: stage ") + (stage ? stage : "?") + " failed with status " +
                                 std::to_string(status);
    const std::string buildLog = kvn::BuildFailures::lastLog();
    if (!buildLog.empty()) text += "; device program build log:\n" + buildLog;
    // Leaves one byte for the terminator. The stage and status come first, so an overlong build
    // log loses its end, not the cause.
    if (text.size() >= ErrorStruct::kMessageSize) text.resize(ErrorStruct::kMessageSize - 1);
    // The "%s" keeps percent signs in a build log from being read as format directives.
    std::snprintf(s_error.m_message, sizeof s_error.m_message, "%s", text.c_str());
    LogWriter::getInstance().print(LOG_ERROR, "%s\n", s_error.m_message);
    return status;
}

RtGpuStageArgs& RtGpuStageArgs::block(int n, int capacity)
{
    // The clamp keeps the copy within the block's capacity should the reported count be larger.
    m_buffers.insert(m_buffers.end(), m_block, m_block + std::min(n, capacity));
    return *this;
}
} // namespace Tarnel
