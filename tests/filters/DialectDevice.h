/*
 * Stubs out the device-layer interface so that code which needs a device only for its type can run
 * without a back end. The constructor hands the type to the base class, and the overrides do
 * nothing or give a fixed answer.
 */
#pragma once

// A device of the device layer that only carries a device type, for the
// kernel dialects whose back ends have no device class here (2 Metal, 4
// HLSL). It does no work.
#include <kvn/Device.h>

class DialectDevice : public kvn::Device
{
public:
    // The number is cast without a check, so whatever the caller passes becomes the device type. A
    // plain integer does not turn into a device by itself, because the constructor is explicit.
    explicit DialectDevice(int32_t type) : kvn::Device(static_cast<kvn::DeviceType>(type)) {}
    void initialize(const kvn::DeviceUtils::Config&) override {}
    void release() override {}
    void waitForCompletion() const override {}
    void waitForCompletion(kvn::SyncObject*) const override {}
    // Nothing is ever queued here, so a caller that polls for completion stops at its first check.
    bool isComplete(kvn::SyncObject*) const override { return true; }
    void flush() const override {}
    int64_t getExecutionTimeNanoseconds(kvn::SyncObject*) const override { return 0; }
    bool checkFeatureAvailability(Feature) const override { return false; }
    // The object passed in is left untouched: after this call it has no storage from this device,
    // and getHostPtr still gives null.
    void allocate(kvn::BufferBase*, int64_t, kvn::BufferBase::BufferType) override {}
    void allocate(kvn::Texture*, int64_t, int64_t) override {}
    void deallocate(kvn::BufferBase*) override {}
    void deallocate(kvn::Texture*) override {}
    void clear(kvn::BufferBase*) override {}
    void fill(kvn::BufferBase*, const void*, int32_t) override {}
    void* getHostPtr(kvn::BufferBase*, int64_t, int32_t) override { return nullptr; }
    void returnHostPtr(kvn::BufferBase*, void*) override {}
    void* getHostPtr(kvn::Texture*, bool) override { return nullptr; }
    void returnHostPtr(kvn::Texture*, void*) override {}
    void copyD2D(kvn::BufferBase*, const kvn::BufferBase*, int64_t, int64_t, int64_t, kvn::SyncObject*) override {}
    void copyH2D(kvn::BufferBase*, const void*, int64_t, int64_t, kvn::SyncObject*) override {}
    void copyD2H(void*, const kvn::BufferBase*, int64_t, int64_t, kvn::SyncObject*) override {}
};
