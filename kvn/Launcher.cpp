/*
 * Binds arguments to an OpenCL kernel and enqueues it over a two-dimensional range. Arguments are
 * positional: each setter call takes the next index from m_nArgs, so the calls must follow the
 * kernel's parameter order and come before launch2D. A refused argument is kept in
 * m_argumentStatus and makes the later launch return that status instead of running.
 */
#include "kvn/Launcher.h"

#include "kvn/BufferBase.h"
#include "kvn/DeviceCL.h"
#include "kvn/Kernel.h"
#include "kvn/Log.h"

#include <algorithm>
#include <chrono>

namespace kvn
{
namespace
{
const DeviceCL* asOpenCL(const Device* device)
{
    return device && device->m_type == DEVICE_TYPE_CL ? static_cast<const DeviceCL*>(device) : nullptr;
}

int64_t nowMicroseconds()
{
    // The steady clock does not jump when the system time is set, so differences stay meaningful.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

Launcher::Launcher(const Device* device, const Kernel* kernel)
{
    // For a device of another type, or a null one, m_impl stays empty.
    if (const DeviceCL* cl = asOpenCL(device)) m_impl = std::make_unique<LauncherCL>(cl, kernel);
}

Launcher::Launcher(const Device* device, const char* file, const char* kernelName, const char* options)
    : Launcher(device, device ? device->getKernel(file, kernelName, options, nullptr, 0, nullptr, 0, true) : nullptr)
{
}

Launcher::~Launcher() = default;

void LauncherCL::setArgument(size_t bytes, const void* value)
{
    // The index advances even if the binding fails or there is no kernel, so later arguments keep
    // their positions.
    const int32_t index = m_nArgs++;
    if (!m_kernel || !m_kernel->m_kernel) return;
    const cl_int status = __clewSetKernelArg(m_kernel->m_kernel, static_cast<cl_uint>(index), bytes, value);
    if (status != CL_SUCCESS)
    {
        // An index past the kernel's parameters leaves every parameter it has
        // as bound (a kernel variant with fewer parameters); any other refusal
        // leaves an earlier launch's value in a parameter the kernel reads.
        if (m_argumentStatus == CL_SUCCESS && status != CL_INVALID_ARG_INDEX) m_argumentStatus = status;
        log(LOG_CAT_ERROR, "CL: argument %d of %s not set (%s)\n", static_cast<int>(index), m_kernel->m_name,
            clewErrorString_tarnel(status));
    }
}

void LauncherCL::setBuffers(const BufferInfo* infos, int32_t n)
{
    for (int32_t i = 0; infos && i < n; ++i)
    {
        // A missing buffer still takes up its index, bound as a null memory object; skipping it
        // would shift the arguments after it.
        const void* handle = infos[i].m_buffer ? infos[i].m_buffer->m_ptr : nullptr;
        setArgument(sizeof(cl_mem), &handle);
    }
}

void LauncherCL::setTextures(const TextureInfo* infos, int32_t n)
{
    for (int32_t i = 0; infos && i < n; ++i)
    {
        const void* image = infos[i].m_texture ? infos[i].m_texture->m_image : nullptr;
        setArgument(sizeof(cl_mem), &image);
    }
}

void LauncherCL::setConst(const void* value, uint64_t bytes) { setArgument(static_cast<size_t>(bytes), value); }

uint32_t LauncherCL::groupSize(int32_t requested, int32_t deviceMaximum)
{
    uint32_t group = requested > 0 ? static_cast<uint32_t>(requested) : 1u;
    // With a device maximum of 32, a request for 64 gives 32 and a request for 0 gives 1. A
    // maximum of 0 or less sets no limit.
    if (deviceMaximum > 0) group = std::min(group, static_cast<uint32_t>(deviceMaximum));
    return group;
}

uint64_t LauncherCL::globalSize(int32_t n, uint32_t group)
{
    const uint64_t items = n > 0 ? static_cast<uint64_t>(n) : 0;
    // Rounds up to whole groups: 100 items in groups of 32 give (100 + 31) / 32 = 4 groups, so 128
    // items. Zero items still give one group. The group must not be 0, which groupSize ensures.
    const uint64_t groups = std::max<uint64_t>(1, (items + group - 1) / group);
    return groups * group;
}

int32_t LauncherCL::launch2D(int32_t nx, int32_t ny, int32_t wgx, int32_t wgy, SyncObject* sync, float& milliseconds)
{
    milliseconds = 0;
    cl_event* slot = sync ? static_cast<cl_event*>(sync->m_ptr) : nullptr;
    if (slot && *slot)
    {
        // The event of the previous launch is released before the runtime stores a new one here.
        // Clearing the slot means that a refused launch leaves no stale event to wait on.
        __clewReleaseEvent(*slot);
        *slot = nullptr;
    }
    if (!m_device || !m_kernel || !m_kernel->m_kernel)
    {
        log(LOG_CAT_ERROR, "CL: launch without a kernel refused\n");
        return CL_INVALID_KERNEL;
    }
    // A refused argument leaves the kernel holding whatever an earlier
    // launch bound there, so launching would compute from the wrong buffers.
    if (m_argumentStatus != CL_SUCCESS)
    {
        log(LOG_CAT_ERROR, "CL: launch of %s refused: an argument was not set (%s)\n", m_kernel->m_name,
            clewErrorString_tarnel(m_argumentStatus));
        return m_argumentStatus;
    }
    const size_t local[2] = {groupSize(wgx, m_device->m_maxWorkItemSizes[0]),
                             groupSize(wgy, m_device->m_maxWorkItemSizes[1])};
    const size_t global[2] = {static_cast<size_t>(globalSize(nx, static_cast<uint32_t>(local[0]))),
                              static_cast<size_t>(globalSize(ny, static_cast<uint32_t>(local[1])))};

    const int64_t start = nowMicroseconds();
    const cl_int status = __clewEnqueueNDRangeKernel(m_device->m_commandQueue, m_kernel->m_kernel, 2, nullptr, global,
                                                     local, 0, nullptr, slot);
    if (status != CL_SUCCESS)
        log(LOG_CAT_ERROR, "CL: launch of %s failed (%s)\n", m_kernel->m_name, clewErrorString_tarnel(status));
    if (m_device->m_profileFlags != 0)
    {
        // Any profile flag makes the launch wait; only kProfileMeasure also reports the time,
        // which runs on the host clock from before the enqueue to the end of the wait.
        m_device->waitForCompletion();
        if (m_device->m_profileFlags & Device::kProfileMeasure)
            milliseconds = static_cast<float>(nowMicroseconds() - start) / 1000.0f;
    }
    return status;
}
} // namespace kvn
