#pragma once

// The host processor as a device (type 10): buffers are plain host memory,
// copies are memory copies that finish before they return, and there are no
// kernels, images or queue.
#include "kvn/Device.h"

namespace kvn
{
class DeviceHost : public Device
{
public:
    DeviceHost() : Device(DEVICE_TYPE_HOST) {}

    static bool init() { return true; }
    static void quit() {}

    void initialize(const DeviceUtils::Config&) override {}
    void release() override {}
    void waitForCompletion() const override {}
    void waitForCompletion(SyncObject*) const override {}
    bool isComplete(SyncObject*) const override { return true; }
    void flush() const override {}

    // The processor's brand string.
    void getDeviceName(char* out) const override;
    void getBoardName(char* out) const override { getDeviceName(out); }
    // "Orvand, Inc." when the device name names the maker, else "Intel".
    void getDeviceVendor(char* out) const override;
    void getDeviceVersion(char* out) const override;

    int64_t getExecutionTimeNanoseconds(SyncObject*) const override { return 0; }
    bool checkFeatureAvailability(Feature) const override { return false; }

    // Host memory (uninitialised); type 1 makes none.
    void allocate(BufferBase* buffer, int64_t bytes, BufferBase::BufferType type) override;
    void allocate(Texture*, int64_t, int64_t) override {}
    void deallocate(BufferBase* buffer) override;
    void deallocate(Texture*) override {}
    void clear(BufferBase* buffer) override;
    void clearBytes(BufferBase* buffer, int64_t bytes) override;
    void fill(BufferBase* buffer, const void* pattern, int32_t patternBytes) override;
    void* getHostPtr(BufferBase* buffer, int64_t, int32_t) override { return buffer ? buffer->m_ptr : nullptr; }
    void returnHostPtr(BufferBase*, void*) override {}
    void* getHostPtr(Texture*, bool) override { return nullptr; }
    void returnHostPtr(Texture*, void*) override {}
    // Ranges outside a buffer are refused with an Error log line.
    void copyD2D(BufferBase* dst, const BufferBase* src, int64_t bytes, int64_t reserved, int64_t dstOffset,
                 SyncObject* sync) override;
    void copyH2D(BufferBase* dst, const void* hostSrc, int64_t bytes, int64_t dstOffset, SyncObject* sync) override;
    void copyD2H(void* hostDst, const BufferBase* src, int64_t bytes, int64_t srcOffset, SyncObject* sync) override;
};
} // namespace kvn
