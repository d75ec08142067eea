#pragma once

// The abstract compute device every GPU user goes through: identity, memory
// counters and one table of operations (synchronisation, kernels, buffers,
// images, mapping, copies). Implementations: DeviceCL (OpenCL) and DeviceHost
// (the host processor). Devices are made only by DeviceUtils::allocate.
//
// The device layer reports failure by results (null, false or a status) and
// log lines, never by exceptions.
#include "kvn/BufferBase.h"
#include "kvn/DeviceUtils.h"

#include <cstdint>

namespace kvn
{
class Kernel;
class Device;

// One kernel for Device::buildKernels: the arguments of getKernel.
struct KernelRequest
{
    const char* file = nullptr;
    const char* kernelName = nullptr;
    const char* options = nullptr;
    const char* const* sources = nullptr;
    int32_t nSources = 0;
};

// The completion of one enqueued command. The storage comes from the device's
// allocateSyncObj and goes back when the object is destroyed.
class SyncObject
{
public:
    explicit SyncObject(const Device* device);
    ~SyncObject();
    SyncObject(const SyncObject&) = delete;
    SyncObject& operator=(const SyncObject&) = delete;

    const Device* m_device = nullptr;
    // For an OpenCL device: one slot holding an OpenCL event or null.
    void* m_ptr = nullptr;
};

class Device
{
public:
    // Index into the OpenCL device's extension-name table.
    enum Feature : int32_t
    {
        FEATURE_FP16 = 0,
        FEATURE_FP64 = 1,
        FEATURE_MEDIA_OPS = 2,
        FEATURE_MEDIA_OPS2 = 3,
    };
    static constexpr int kFeatureCount = 4;

    // Bytes the name queries write at most (terminator included).
    static constexpr int kNameSize = 128;

    // m_profileFlags: any non-zero value makes every launch wait for its
    // completion; this bit also measures each launch's wall time.
    static constexpr uint32_t kProfileMeasure = 2;

    explicit Device(DeviceType type) : m_type(type) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device() = default;

    virtual bool isValid() const { return false; }
    virtual void* getContext() const { return nullptr; }
    virtual void initialize(const DeviceUtils::Config& config) = 0;
    virtual void release() = 0;
    virtual void waitForCompletion() const = 0;
    virtual void waitForCompletion(SyncObject* sync) const = 0;
    virtual bool isComplete(SyncObject* sync) const = 0;
    virtual void flush() const = 0;

    // Each writes a zero-terminated text of at most kNameSize bytes.
    virtual void getDeviceName(char* out) const { out[0] = '\0'; }
    virtual void getBoardName(char* out) const { out[0] = '\0'; }
    virtual void getDeviceVendor(char* out) const { out[0] = '\0'; }
    virtual void getDeviceVersion(char* out) const { out[0] = '\0'; }

    // Kernels are kept by the device's kernel manager, keyed by program file,
    // kernel name and option text.
    virtual bool isKernelBuilt(const char* file, const char* kernelName, const char* options) const;
    virtual const Kernel* getKernel(const char* file, const char* kernelName, const char* options,
                                    const char* const* sources, int32_t nSources, const char* const* dependencies,
                                    int32_t nDependencies, bool useCache) const;
    virtual void removeKernel(const char* file, const char* kernelName, const char* options);
    // While this value stays the same, every kernel getKernel returned is
    // still alive; 0 when the device gives no such promise.
    virtual uint64_t kernelGeneration() const { return 0; }
    // Builds the kernels on a pool of host threads (each program once) and
    // returns when every one is built or has failed: the number that failed.
    virtual int32_t buildKernels(const KernelRequest* requests, int32_t n) const;
    // Writes the binaries of the programs compiled so far to the kernel cache
    // in the background; wait blocks until they are written. A compile leaves
    // its binary for later, as writing it can cost the runtime native code for
    // every kernel of the program: the device writes what is left when it is
    // released.
    virtual void writeProgramBinaries(bool) const {}

    virtual int64_t getAllocatedMemory() const { return m_usedMemory; }
    virtual int64_t getUsedMemory() const { return m_usedMemory; }
    virtual int64_t getTotalMemory() const { return m_totalMemory; }
    virtual int64_t getPeakMemory() const { return m_peakMemory; }
    virtual int64_t getMemSize() const { return 0; }
    virtual int64_t getMaxAllocationSize() const { return -1; }
    // An OpenCL device of the CPU type (standing in for a GPU or not): it
    // runs the work-items of a group one after another, not in lockstep.
    virtual bool isCpuClass() const { return false; }
    virtual void setThreadPriority(bool) {}

    virtual int64_t getExecutionTimeNanoseconds(SyncObject* sync) const = 0;
    virtual bool checkFeatureAvailability(Feature feature) const = 0;
    virtual void allocateSyncObj(void*& out) const { out = nullptr; }
    virtual void deallocateSyncObj(void*) const {}

    // Gives the buffer `bytes` of memory: sets its handle, or leaves it null
    // when the device refuses. The buffer, not the device, counts the bytes.
    virtual void allocate(BufferBase* buffer, int64_t bytes, BufferBase::BufferType type) = 0;
    // Gives the image its memory (m_size, m_image); counts it in m_usedMemory.
    virtual void allocate(Texture* texture, int64_t width, int64_t height) = 0;
    virtual void deallocate(BufferBase* buffer) = 0;
    virtual void deallocate(Texture* texture) = 0;
    virtual void clear(BufferBase* buffer) = 0;
    // Zeroes the first `bytes` of the buffer (the whole buffer when it holds
    // no more); a device without a partial clear zeroes all of it.
    virtual void clearBytes(BufferBase* buffer, int64_t) { clear(buffer); }
    // Repeats the pattern from the start of the buffer to its end; the last
    // copy is cut at the end.
    virtual void fill(BufferBase* buffer, const void* pattern, int32_t patternBytes) = 0;
    virtual void* getHostPtr(BufferBase* buffer, int64_t bytes, int32_t blocking) = 0;
    virtual void returnHostPtr(BufferBase* buffer, void* hostPtr) = 0;
    virtual void* getHostPtr(Texture* texture, bool blocking) = 0;
    virtual void returnHostPtr(Texture* texture, void* hostPtr) = 0;
    // Copies `bytes` from the start of src to dst at dstOffset. `reserved` is
    // not used (callers pass 0).
    virtual void copyD2D(BufferBase* dst, const BufferBase* src, int64_t bytes, int64_t reserved, int64_t dstOffset,
                         SyncObject* sync) = 0;
    virtual void copyH2D(BufferBase* dst, const void* hostSrc, int64_t bytes, int64_t dstOffset, SyncObject* sync) = 0;
    virtual void copyD2H(void* hostDst, const BufferBase* src, int64_t bytes, int64_t srcOffset, SyncObject* sync) = 0;

    // Memory accounting. A buffer's successful allocation of n bytes under
    // tag t adds n to the tag's counter and to m_usedMemory and raises the
    // peak; its release subtracts n. Images touch the totals only.
    void countAllocation(int32_t tag, int64_t bytes);
    void countRelease(int32_t tag, int64_t bytes);
    void countImageAllocation(int64_t bytes);
    void countImageRelease(int64_t bytes);
    int64_t getMemoryPerTag(int32_t tag) const;
    static bool isValidTag(int32_t tag) { return tag >= 0 && tag < BufferBase::kTagCount; }

    const DeviceType m_type;
    DeviceUtils::Config::DeviceType m_configType = DeviceUtils::Config::DEVICE_GPU;
    int64_t m_usedMemory = 0;
    int64_t m_totalMemory = 0;
    int64_t m_peakMemory = 0;
    // The OpenCL context was made with the caller's context properties.
    bool m_sharedContext = false;
    uint32_t m_profileFlags = 0;
    // Version stamp of the owner; part of every kernel cache file name.
    int64_t m_version = 0;
    // The device belongs to somebody else: DeviceUtils::deallocate leaves it.
    bool m_external = false;
    uint32_t m_flags = 0;
    DeviceUtils::Config::BuildCallback m_buildCallback = nullptr;
    void* m_callbackData = nullptr;
    int64_t m_memoryPerTag[BufferBase::kTagCount] = {};
};
} // namespace kvn
