#pragma once

// Devices of the second engine's device tests that show what a real device
// does not do on demand: refuse memory, report its release, or fail to build.
#include "kvn/DeviceHost.h"

#include <cstdlib>

namespace nexttest
{
// Host memory up to a limit per allocation; records its release.
class LimitedHostDevice : public kvn::DeviceHost
{
public:
    LimitedHostDevice(int64_t limit, bool* released) : m_limit(limit), m_released(released) {}
    void allocate(kvn::BufferBase* buffer, int64_t bytes, kvn::BufferBase::BufferType type) override
    {
        if (bytes > m_limit)
        {
            buffer->m_device = this;
            return;
        }
        kvn::DeviceHost::allocate(buffer, bytes, type);
    }
    void release() override
    {
        if (m_released) *m_released = true;
    }

private:
    int64_t m_limit;
    bool* m_released;
};

// An OpenCL-typed device on host memory whose kernels never build; counts
// the device work it is given.
class UnbuildableClDevice : public kvn::Device
{
public:
    UnbuildableClDevice() : kvn::Device(kvn::DEVICE_TYPE_CL) {}
    void initialize(const kvn::DeviceUtils::Config&) override {}
    void release() override {}
    void waitForCompletion() const override {}
    void waitForCompletion(kvn::SyncObject*) const override {}
    bool isComplete(kvn::SyncObject*) const override { return true; }
    void flush() const override {}
    int64_t getExecutionTimeNanoseconds(kvn::SyncObject*) const override { return 0; }
    bool checkFeatureAvailability(Feature) const override { return false; }
    const kvn::Kernel* getKernel(const char*, const char*, const char*, const char* const*, int32_t,
                                 const char* const*, int32_t, bool) const override
    {
        return nullptr;
    }
    void allocate(kvn::BufferBase* b, int64_t bytes, kvn::BufferBase::BufferType) override
    {
        b->m_device = this;
        b->m_ptr = std::calloc(1, static_cast<size_t>(bytes));
    }
    void allocate(kvn::Texture*, int64_t, int64_t) override {}
    void deallocate(kvn::BufferBase* b) override
    {
        std::free(b->m_ptr);
        b->m_ptr = nullptr;
    }
    void deallocate(kvn::Texture*) override {}
    void clear(kvn::BufferBase*) override { ++m_work; }
    void fill(kvn::BufferBase*, const void*, int32_t) override { ++m_work; }
    void* getHostPtr(kvn::BufferBase* b, int64_t, int32_t) override { return b->m_ptr; }
    void returnHostPtr(kvn::BufferBase*, void*) override {}
    void* getHostPtr(kvn::Texture*, bool) override { return nullptr; }
    void returnHostPtr(kvn::Texture*, void*) override {}
    void copyD2D(kvn::BufferBase*, const kvn::BufferBase*, int64_t, int64_t, int64_t, kvn::SyncObject*) override
    {
        ++m_work;
    }
    void copyH2D(kvn::BufferBase*, const void*, int64_t, int64_t, kvn::SyncObject*) override { ++m_work; }
    void copyD2H(void*, const kvn::BufferBase*, int64_t, int64_t, kvn::SyncObject*) override { ++m_work; }

    int m_work = 0;
};
} // namespace nexttest
