#pragma once

// One OpenCL device (device type 0) with its own context, one in-order
// command queue and its built kernels. Device choice follows the creation
// settings; buffers and images are allocated behind a guard that keeps a
// reserve of device memory free. All OpenCL calls go through the run-time
// loader's entry points (Clew.h).
//
// Machines without a GPU: when the environment variable KVN_CPU_AS_GPU is 1,
// a request for GPU devices also takes CPU-type devices and the vendor mask
// also admits vendors outside the known table.
#include "kvn/Clew.h"
#include "kvn/Device.h"
#include "kvn/FillKernels.h"

#include <memory>
#include <mutex>

namespace kvn
{
class KernelManager;

class DeviceCL : public Device
{
public:
    // Kept free below the device's total memory (one byte short of 256 MiB).
    static constexpr int64_t kMemoryReserve = 0xFFFFFFF;
    static constexpr int kMaxPlatforms = 16;
    static constexpr int kMaxDeviceIds = 32;
    static constexpr int kMaxContextPropertyPairs = 14;
    // The maker's board-name query.
    static constexpr cl_device_info kBoardNameQuery = 0x4038;

    DeviceCL();
    ~DeviceCL() override;

    // Loader users: init loads OpenCL on the first call and is true when the
    // library and every entry point the layer calls are there; quit unloads
    // it when the last init is balanced.
    static bool init();
    static void quit();
    static int32_t getRefCount();

    // Devices of the kind whose platform passes the mask (the first maker
    // platform only; a further one is skipped with a warning).
    static int32_t getNDevices(DeviceUtils::Config::DeviceType kind, uint32_t vendorMask);
    static DeviceVendor getVendorType(const char* vendor);
    static cl_channel_order getChannelOrder(BufferBase::ComponentType type);
    static cl_channel_type getChannelType(BufferBase::ComponentType type);
    // True when KVN_CPU_AS_GPU is set to 1.
    static bool cpuAsGpu();

    int32_t getNCUs() const;

    bool isValid() const override { return m_context != nullptr; }
    void* getContext() const override { return m_context; }
    void initialize(const DeviceUtils::Config& config) override;
    // Takes over an OpenCL context, device and command queue made by somebody
    // else in place of the device's own (which are released): the device owns
    // one reference to the context and one to the queue from here on (the
    // caller retains them first), never retains or releases the device id,
    // and reads its name, limits and memory from that device.
    void adopt(cl_context context, cl_device_id device, cl_command_queue queue);
    void release() override;
    void waitForCompletion() const override;
    void waitForCompletion(SyncObject* sync) const override;
    bool isComplete(SyncObject* sync) const override;
    void flush() const override;

    void getDeviceName(char* out) const override;
    void getBoardName(char* out) const override;
    void getDeviceVendor(char* out) const override;
    void getDeviceVersion(char* out) const override;

    bool isKernelBuilt(const char* file, const char* kernelName, const char* options) const override;
    const Kernel* getKernel(const char* file, const char* kernelName, const char* options, const char* const* sources,
                            int32_t nSources, const char* const* dependencies, int32_t nDependencies,
                            bool useCache) const override;
    void removeKernel(const char* file, const char* kernelName, const char* options) override;
    uint64_t kernelGeneration() const override;
    void writeProgramBinaries(bool wait) const override;
    KernelManager* getKernelManager() const { return m_kernelManager.get(); }

    int64_t getMemSize() const override;
    int64_t getMaxAllocationSize() const override { return static_cast<int64_t>(m_maxAllocationSize); }
    bool isCpuClass() const override { return m_cpuClass; }

    // Profiling times exist only on a queue made with profiling; otherwise 0.
    int64_t getExecutionTimeNanoseconds(SyncObject* sync) const override;
    bool checkFeatureAvailability(Feature feature) const override;
    void allocateSyncObj(void*& out) const override;
    void deallocateSyncObj(void* storage) const override;

    void allocate(BufferBase* buffer, int64_t bytes, BufferBase::BufferType type) override;
    void allocate(Texture* texture, int64_t width, int64_t height) override;
    void deallocate(BufferBase* buffer) override;
    void deallocate(Texture* texture) override;
    void clear(BufferBase* buffer) override;
    void clearBytes(BufferBase* buffer, int64_t bytes) override;
    void fill(BufferBase* buffer, const void* pattern, int32_t patternBytes) override;
    void* getHostPtr(BufferBase* buffer, int64_t bytes, int32_t blocking) override;
    void returnHostPtr(BufferBase* buffer, void* hostPtr) override;
    void* getHostPtr(Texture* texture, bool blocking) override;
    void returnHostPtr(Texture* texture, void* hostPtr) override;
    void copyD2D(BufferBase* dst, const BufferBase* src, int64_t bytes, int64_t reserved, int64_t dstOffset,
                 SyncObject* sync) override;
    void copyH2D(BufferBase* dst, const void* hostSrc, int64_t bytes, int64_t dstOffset, SyncObject* sync) override;
    void copyD2H(void* hostDst, const BufferBase* src, int64_t bytes, int64_t srcOffset, SyncObject* sync) override;

    cl_context m_context = nullptr;
    cl_command_queue m_commandQueue = nullptr;
    cl_device_id m_deviceId = nullptr;
    cl_platform_id m_platform = nullptr;
    char m_deviceName[256] = {};
    char m_driverVersion[256] = {};
    int32_t m_maxWorkItemSizes[3] = {};
    DeviceVendor m_vendor = VENDOR_OTHER;
    // Owners may lower it (the first engine's TN_KVN_MAX_ALLOC_OVERRIDE).
    uint64_t m_maxAllocationSize = 0;
    bool m_cpuClass = false;
    const char* m_extensionNames[kFeatureCount] = {};
    // The queue was made with profiling, so events carry profiling times.
    bool m_queueProfiling = false;
    // Built kernels of this device; made by initialize, destroyed by release.
    std::unique_ptr<KernelManager> m_kernelManager;

private:
    // The names, work-group limits, vendor and memory sizes of m_deviceId.
    void readDeviceProperties();
    // release with the device layer's lock held.
    void releaseLocked();
    // The wait list slot of a copy: the sync object's slot after releasing
    // the event it still holds, or null without a sync object.
    cl_event* eventSlot(SyncObject* sync) const;
    bool refuseAllocation(int64_t bytes) const;
    // The pattern repeated over the first `bytes` of the buffer: the whole
    // copies by the kernel when one is given and it runs, else by the fill
    // command; a cut last copy by a write.
    void fillBytes(BufferBase* buffer, const void* pattern, int32_t patternBytes, int64_t bytes,
                   const FillKernel* kernel);
    // Enqueues the kernel over the first `bytes` (whole units) with the
    // pattern value; false when it cannot be built or launched.
    bool fillByKernel(BufferBase* buffer, FillKernel kernel, uint32_t value, int64_t bytes);
    // The fill kernels' arguments are set and the launch enqueued under it.
    std::mutex m_fillMutex;
    void logAllocationFailure(int64_t bytes) const;
};
} // namespace kvn
