/*
 * Stands in for GPU devices on plain host memory, so tests can force outcomes and then check what
 * was asked of the device. Two of the classes extend the host device and pass accepted work on to
 * it; the third implements the device interface itself and moves no data. A refused allocation
 * still attaches the buffer to the device but never reaches the base allocator, so callers have to
 * notice the missing memory. Results are read back from plain public counters, flags and logs,
 * which tests may also reset between steps.
 */
#pragma once

// Devices of the second engine's device tests that show what a real device
// does not do on demand: refuse memory, report its release, or fail to build.
#include "kvn/DeviceHost.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace nexttest
{
// Host memory up to a limit per allocation; records its release.
class LimitedHostDevice : public kvn::DeviceHost
{
public:
    // The flag belongs to the caller and must outlive the device; null means the release is not
    // reported.
    LimitedHostDevice(int64_t limit, bool* released) : m_limit(limit), m_released(released) {}
    void allocate(kvn::BufferBase* buffer, int64_t bytes, kvn::BufferBase::BufferType type) override
    {
        // The limit itself is still granted: with a limit of 100, a request for 100 bytes passes
        // and one for 101 is refused.
        if (bytes > m_limit)
        {
            // The buffer learns its device but its pointer is not set here, so a refusal shows as
            // a buffer that has a device and no new memory. No exception is thrown.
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
    // The OpenCL type lets this device pass a check for the device type, so the code under test
    // gets as far as asking for a kernel.
    UnbuildableClDevice() : kvn::Device(kvn::DEVICE_TYPE_CL) {}
    void initialize(const kvn::DeviceUtils::Config&) override {}
    void release() override {}
    void waitForCompletion() const override {}
    void waitForCompletion(kvn::SyncObject*) const override {}
    // Nothing is ever queued, so every sync object counts as finished and the waits above can
    // return at once.
    bool isComplete(kvn::SyncObject*) const override { return true; }
    void flush() const override {}
    int64_t getExecutionTimeNanoseconds(kvn::SyncObject*) const override { return 0; }
    bool checkFeatureAvailability(Feature) const override { return false; }
    // Null is the answer to every request, whatever the path, name or options, which is how a
    // failed build looks to the caller.
    const kvn::Kernel* getKernel(const char*, const char*, const char*, const char* const*, int32_t,
                                 const char* const*, int32_t, bool) const override
    {
        return nullptr;
    }
    // Memory comes zeroed from calloc and must go back through deallocate below, which pairs it
    // with free. There is no size limit here.
    void allocate(kvn::BufferBase* b, int64_t bytes, kvn::BufferBase::BufferType) override
    {
        b->m_device = this;
        b->m_ptr = std::calloc(1, static_cast<size_t>(bytes));
    }
    void allocate(kvn::Texture*, int64_t, int64_t) override {}
    void deallocate(kvn::BufferBase* b) override
    {
        std::free(b->m_ptr);
        // Clearing the pointer makes a repeated deallocate call free(nullptr), which does nothing.
        b->m_ptr = nullptr;
    }
    void deallocate(kvn::Texture*) override {}
    // Clears, fills and copies are only counted; no byte changes. A copyD2H therefore leaves the
    // caller's destination as it was, and tests must not expect data from it.
    void clear(kvn::BufferBase*) override { ++m_work; }
    void fill(kvn::BufferBase*, const void*, int32_t) override { ++m_work; }
    // Gives the start of the allocation and ignores the requested size and blocking mode. Mapping
    // is not counted as work.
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

    // Counts clears, fills and the three kinds of copy, but not allocations, mappings or kernel
    // requests. Tests set it to 0 after their own setup and compare it after the call under test.
    int m_work = 0;
};

// Host memory that reports the sizes of a chosen GPU and records the device
// work it is given, so host tests can see what an integrator asks of its
// device: memory size and largest allocation, refused allocations above a
// limit, features by bit, and a log of allocations, copies, fills, kernel
// requests and kernel drops. Kernels never build (getKernel answers null).
class RecordingDevice : public kvn::DeviceHost
{
public:
    enum class Op
    {
        Allocate,
        Refuse,
        Deallocate,
        Clear,
        Fill,
        CopyH2D,
        CopyD2H,
        CopyD2D,
        Map,
        Unmap,
        GetKernel,
        RemoveKernel,
    };
    // One logged call. Kernel events carry a null buffer and 0 bytes, buffer events carry empty
    // strings, and Unmap also has 0 bytes because its call passes no size.
    struct Event
    {
        Event(Op op, int64_t bytes, const kvn::BufferBase* buffer, std::string path = {}, std::string kernel = {},
              std::string options = {})
            : m_op(op), m_bytes(bytes), m_buffer(buffer), m_path(std::move(path)), m_kernel(std::move(kernel)),
              m_options(std::move(options))
        {
        }
        Op m_op;
        int64_t m_bytes;
        // Kept as an identity to compare with. The log can outlast the buffer, so do not
        // dereference it once the buffer may be gone.
        const kvn::BufferBase* m_buffer;
        std::string m_path, m_kernel, m_options;
    };

    RecordingDevice(int64_t memSize, int64_t maxAllocation) : m_memSize(memSize), m_maxAllocation(maxAllocation)
    {
        // Keeps the base class's total in step with what getMemSize reports.
        m_totalMemory = memSize;
        m_external = true;
    }

    int64_t getMemSize() const override { return m_memSize; }
    int64_t getMaxAllocationSize() const override { return m_maxAllocation; }
    // The enum value is the bit position: a feature with value 3 is available when m_features has
    // bit 3 set, that is 0x8. Values must stay below 32, the width of the mask.
    bool checkFeatureAvailability(Feature f) const override { return (m_features >> int(f)) & 1u; }

    void allocate(kvn::BufferBase* b, int64_t bytes, kvn::BufferBase::BufferType type) override
    {
        // Either limit refuses, and both are strict. With m_maxAllocation at 1000 and
        // m_refuseAbove at 500, 500 bytes are granted and 501 refused.
        if (bytes > m_refuseAbove || bytes > m_maxAllocation)
        {
            b->m_device = this;
            m_events.emplace_back(Event{Op::Refuse, bytes, b});
            return;
        }
        kvn::DeviceHost::allocate(b, bytes, type);
        // Logged after the base call, so an allocation that throws there leaves no Allocate event.
        m_events.emplace_back(Event{Op::Allocate, bytes, b});
    }
    void deallocate(kvn::BufferBase* b) override
    {
        // Logged before the base call, while the buffer still has the size that is being given
        // back.
        m_events.emplace_back(Event{Op::Deallocate, b->getByteSize(), b});
        kvn::DeviceHost::deallocate(b);
    }
    void clear(kvn::BufferBase* b) override
    {
        m_events.emplace_back(Event{Op::Clear, b->getByteSize(), b});
        kvn::DeviceHost::clear(b);
    }
    void fill(kvn::BufferBase* b, const void* pattern, int32_t patternBytes) override
    {
        m_events.emplace_back(Event{Op::Fill, b->getByteSize(), b});
        kvn::DeviceHost::fill(b, pattern, patternBytes);
    }
    void* getHostPtr(kvn::BufferBase* b, int64_t bytes, int32_t blocking) override
    {
        // The request is logged even when m_refuseMapping makes the answer null, so a test can see
        // that the mapping was tried.
        m_events.emplace_back(Event{Op::Map, bytes, b});
        return m_refuseMapping ? nullptr : kvn::DeviceHost::getHostPtr(b, bytes, blocking);
    }
    void returnHostPtr(kvn::BufferBase* b, void* p) override
    {
        m_events.emplace_back(Event{Op::Unmap, 0, b});
        kvn::DeviceHost::returnHostPtr(b, p);
    }
    void copyD2D(kvn::BufferBase* dst, const kvn::BufferBase* src, int64_t bytes, int64_t reserved, int64_t offset,
                 kvn::SyncObject* sync) override
    {
        // Only the destination is recorded; the source buffer and the offset do not appear in the
        // log.
        m_events.emplace_back(Event{Op::CopyD2D, bytes, dst});
        kvn::DeviceHost::copyD2D(dst, src, bytes, reserved, offset, sync);
    }
    void copyH2D(kvn::BufferBase* dst, const void* src, int64_t bytes, int64_t offset, kvn::SyncObject* sync) override
    {
        m_events.emplace_back(Event{Op::CopyH2D, bytes, dst});
        kvn::DeviceHost::copyH2D(dst, src, bytes, offset, sync);
    }
    void copyD2H(void* dst, const kvn::BufferBase* src, int64_t bytes, int64_t offset, kvn::SyncObject* sync) override
    {
        // The destination is host memory, so here the event names the source, the only device
        // buffer involved.
        m_events.emplace_back(Event{Op::CopyD2H, bytes, src});
        kvn::DeviceHost::copyD2H(dst, src, bytes, offset, sync);
    }
    const kvn::Kernel* getKernel(const char* path, const char* kernel, const char* options, const char* const*,
                                 int32_t, const char* const*, int32_t, bool) const override
    {
        // A std::string must not be built from a null pointer, so null arguments are logged as
        // empty strings. The remaining arguments, which are unnamed above, are not logged.
        m_events.emplace_back(Event{Op::GetKernel, 0, nullptr, path ? path : "", kernel ? kernel : "", options ? options : ""});
        return nullptr;
    }
    void removeKernel(const char* path, const char* kernel, const char* options) override
    {
        // Only the request is logged. There is no kernel to drop, since getKernel never hands one
        // out.
        m_events.emplace_back(Event{Op::RemoveKernel, 0, nullptr, path ? path : "", kernel ? kernel : "", options ? options : ""});
    }

    // The events of one kind, in order.
    std::vector<Event> events(Op op) const
    {
        // Returns copies, so the result stays valid while further device calls grow m_events.
        std::vector<Event> out;
        for (const Event& e : m_events)
            if (e.m_op == op) out.push_back(e);
        return out;
    }

    int64_t m_memSize;
    int64_t m_maxAllocation;
    // Allocations above this many bytes are refused.
    int64_t m_refuseAbove = INT64_MAX;
    // Makes getHostPtr answer null; allocations and copies still work.
    bool m_refuseMapping = false;
    // No feature is available until a test sets its bit.
    uint32_t m_features = 0;
    // Mutable because getKernel is const and still has to log. Events of all kinds share this one
    // list, so their relative order can be checked too.
    mutable std::vector<Event> m_events;
};
} // namespace nexttest
