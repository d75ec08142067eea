#pragma once

// Launchers bind the arguments of one built kernel in parameter order and
// enqueue it over a two-dimensional range on the kernel's device. A
// one-dimensional launch of n work-items in groups of g is launch2D(n, 1, g, 1).
#include "kvn/Clew.h"

#include <cstdint>
#include <memory>

namespace kvn
{
class BufferBase;
class Device;
class DeviceCL;
class Kernel;
class SyncObject;
class Texture;

struct BufferInfo
{
    BufferBase* m_buffer;
    // Not read by the launcher (callers pass 0).
    uint64_t m_flags;
};

struct TextureInfo
{
    Texture* m_texture;
};

// Launch size handed from stage to stage: work-items and work-group size.
struct ThreadsToExec
{
    uint32_t m_nx;
    uint32_t m_ny;
    uint32_t m_wgx;
    uint32_t m_wgy;
};

class LauncherBase
{
public:
    virtual ~LauncherBase() = default;
    virtual void setBuffers(const BufferInfo* infos, int32_t n) = 0;
    virtual void setTextures(const TextureInfo* infos, int32_t n) = 0;
    virtual void setConst(const void* value, uint64_t bytes) = 0;
    // CL_SUCCESS, or the error that kept the kernel from being enqueued.
    virtual int32_t launch2D(int32_t nx, int32_t ny, int32_t wgx, int32_t wgy, SyncObject* sync,
                             float& milliseconds) = 0;
};

class LauncherCL : public LauncherBase
{
public:
    LauncherCL(const DeviceCL* device, const Kernel* kernel) : m_device(device), m_kernel(kernel) {}

    void setBuffers(const BufferInfo* infos, int32_t n) override;
    void setTextures(const TextureInfo* infos, int32_t n) override;
    void setConst(const void* value, uint64_t bytes) override;
    // The work-group is capped by the device's work-item maxima and the
    // range rounded up to whole groups, at least one group. A launcher
    // without a kernel is refused with CL_INVALID_KERNEL, one with a refused
    // argument with that argument's status (nothing is enqueued). With the device's
    // profiling flags set the launch waits; bit 1 also measures it.
    int32_t launch2D(int32_t nx, int32_t ny, int32_t wgx, int32_t wgy, SyncObject* sync,
                     float& milliseconds) override;

    // Work-group size: the request capped by the device maximum (a maximum
    // of 0 is unknown and caps nothing); at least 1.
    static uint32_t groupSize(int32_t requested, int32_t deviceMaximum);
    // Global size: n rounded up to whole groups, at least one group.
    static uint64_t globalSize(int32_t n, uint32_t group);

    const DeviceCL* m_device;
    const Kernel* m_kernel;
    int32_t m_nArgs = 0;
    // The first refusal of an argument the kernel has (an index past its
    // parameters is not counted); the kernel then still holds the value set
    // before it.
    cl_int m_argumentStatus = CL_SUCCESS;

private:
    void setArgument(size_t bytes, const void* value);
};

// The launcher callers make per launch; on a device that is not OpenCL it
// holds nothing and its operations do nothing.
class Launcher
{
public:
    Launcher(const Device* device, const Kernel* kernel);
    // Gets the kernel through the device (no sources, cached binaries used).
    Launcher(const Device* device, const char* file, const char* kernelName, const char* options);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    void setBuffers(const BufferInfo* infos, int32_t n)
    {
        if (m_impl) m_impl->setBuffers(infos, n);
    }
    void setTextures(const TextureInfo* infos, int32_t n)
    {
        if (m_impl) m_impl->setTextures(infos, n);
    }
    void setConst(const void* value, uint64_t bytes)
    {
        if (m_impl) m_impl->setConst(value, bytes);
    }
    template <typename T>
    void setConst(const T& value)
    {
        setConst(&value, sizeof(T));
    }
    int32_t launch2D(int32_t nx, int32_t ny, int32_t wgx, int32_t wgy, SyncObject* sync, float& milliseconds)
    {
        milliseconds = 0;
        return m_impl ? m_impl->launch2D(nx, ny, wgx, wgy, sync, milliseconds) : CL_INVALID_DEVICE;
    }
    int32_t launch2D(const ThreadsToExec& t, SyncObject* sync, float& milliseconds)
    {
        return launch2D(static_cast<int32_t>(t.m_nx), static_cast<int32_t>(t.m_ny), static_cast<int32_t>(t.m_wgx),
                        static_cast<int32_t>(t.m_wgy), sync, milliseconds);
    }

    std::unique_ptr<LauncherCL> m_impl;
};
} // namespace kvn
