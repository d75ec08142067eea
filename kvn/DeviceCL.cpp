#include "kvn/DeviceCL.h"

#include "kvn/KernelManager.h"
#include "kvn/Log.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <cstring>
#include <mutex>
#include <vector>

namespace kvn
{
namespace
{
// Guards the loader's user count, loading and unloading, the first platform
// query, and the opening and closing of devices. The OpenCL loader and its
// drivers set themselves up on their first platform query and set a device
// up on its first context; doing either from several threads at once loses
// devices or crashes, so they happen one at a time.
std::mutex s_loaderMutex;
int32_t s_refCount = 0;
bool s_platformsQueried = false;

// The CPU driver starts one worker per processor of the machine, not per
// processor the process may run on: pinned to fewer (taskset, a container's
// CPU set), its surplus workers wait for a core while the others idle at the
// end of every launch. Unless the host chose a count, the workers match the
// affinity mask the process has when this library is loaded. The count goes
// into the environment then, and nowhere else: setenv while another thread
// reads the environment is undefined (the C library may move the variable
// table under the reader), and no thread of this library exists yet at load.
// A library of the kit loaded later finds the count set and only reads it.
__attribute__((constructor)) void fitCpuDriverWorkers()
{
    if (std::getenv("POCL_MAX_PTHREAD_COUNT")) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return;
    const int usable = CPU_COUNT(&set);
    if (usable > 0) setenv("POCL_MAX_PTHREAD_COUNT", std::to_string(usable).c_str(), 0);
}

// The first platform query of the loaded library, made once; s_loaderMutex
// is held. The CPU driver reads its worker count then.
void queryPlatformsOnce()
{
    if (s_platformsQueried || !clew::isLoaded() || !__clewGetPlatformIDs) return;
    cl_uint available = 0;
    __clewGetPlatformIDs(0, nullptr, &available);
    s_platformsQueried = true;
}

constexpr const char* kExtensionNames[Device::kFeatureCount] = {
    "cl_khr_fp16",
    "cl_khr_fp64",
    "cl_orvand_media_ops",
    "cl_orvand_media_ops2",
};

struct VendorName
{
    const char* text;
    DeviceVendor vendor;
};
constexpr VendorName kVendorNames[] = {
    {"NVIDIA Corporation", VENDOR_NVIDIA},
    {"Orvand, Inc.", VENDOR_ORVAND},
    {"Intel(R) Corporation", VENDOR_INTEL},
    {"Apple", VENDOR_APPLE},
};

// Copies as much of text as fits into out (size bytes), zero-terminated.
void copyText(char* out, size_t size, const char* text)
{
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// A device text query into `size` bytes of out; the empty text on an error.
void queryDeviceText(cl_device_id device, cl_device_info param, char* out, size_t size, bool trim)
{
    char text[512] = {};
    if (!device || __clewGetDeviceInfo(device, param, sizeof(text) - 1, text, nullptr) != CL_SUCCESS) text[0] = '\0';
    text[sizeof(text) - 1] = '\0';
    const char* start = text;
    while (trim && *start == ' ') ++start;
    copyText(out, size, start);
}

DeviceVendor platformVendor(cl_platform_id platform, char* text, size_t size)
{
    text[0] = '\0';
    if (__clewGetPlatformInfo(platform, CL_PLATFORM_VENDOR, size - 1, text, nullptr) != CL_SUCCESS) text[0] = '\0';
    text[size - 1] = '\0';
    return DeviceCL::getVendorType(text);
}

// The platforms in the order device choice walks them: the first maker
// platform moves to the front.
struct PlatformOrder
{
    cl_platform_id ids[DeviceCL::kMaxPlatforms] = {};
    cl_uint count = 0;
};

PlatformOrder orderedPlatforms()
{
    PlatformOrder order;
    cl_uint available = 0;
    if (__clewGetPlatformIDs(0, nullptr, &available) != CL_SUCCESS) available = 0;
    log(LOG_CAT_DEBUG, "CL %d platforms\n", static_cast<int>(available));
    if (available == 0) return order;
    const cl_uint wanted = std::min<cl_uint>(available, DeviceCL::kMaxPlatforms);
    if (__clewGetPlatformIDs(wanted, order.ids, nullptr) != CL_SUCCESS) return order;
    order.count = wanted;
    char vendor[512];
    for (cl_uint i = 0; i < order.count; ++i)
    {
        if (platformVendor(order.ids[i], vendor, sizeof(vendor)) == VENDOR_ORVAND)
        {
            std::swap(order.ids[0], order.ids[i]);
            break;
        }
    }
    return order;
}

cl_device_type wantedDeviceType(DeviceUtils::Config::DeviceType kind)
{
    if (kind != DeviceUtils::Config::DEVICE_GPU) return CL_DEVICE_TYPE_CPU;
    return DeviceCL::cpuAsGpu() ? (CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU) : CL_DEVICE_TYPE_GPU;
}

uint32_t effectiveVendorMask(uint32_t mask) { return DeviceCL::cpuAsGpu() ? (mask | VENDOR_OTHER) : mask; }

cl_uint countDevices(cl_platform_id platform, cl_device_type type)
{
    cl_uint n = 0;
    // A platform without such devices answers CL_DEVICE_NOT_FOUND.
    if (__clewGetDeviceIDs(platform, type, 0, nullptr, &n) != CL_SUCCESS) return 0;
    return n;
}

// Devices each platform contributes under the mask: none for a platform
// outside the mask and for every maker platform after the first.
template <typename OnSkippedMaker>
void countPerPlatform(const PlatformOrder& order, cl_device_type type, uint32_t mask, cl_uint* counts,
                      bool logCounts, OnSkippedMaker onSkippedMaker)
{
    bool makerSeen = false;
    char vendor[512];
    for (cl_uint i = 0; i < order.count; ++i)
    {
        const DeviceVendor v = platformVendor(order.ids[i], vendor, sizeof(vendor));
        cl_uint n = (v & mask) ? countDevices(order.ids[i], type) : 0;
        if (v == VENDOR_ORVAND)
        {
            if (makerSeen && (v & mask))
            {
                n = 0;
                onSkippedMaker();
            }
            makerSeen = true;
        }
        counts[i] = n;
        if (logCounts) log(LOG_CAT_DEBUG, "CL: %d device (%s)\n", static_cast<int>(n), vendor);
    }
}
} // namespace

DeviceCL::DeviceCL() : Device(DEVICE_TYPE_CL)
{
    std::copy(std::begin(kExtensionNames), std::end(kExtensionNames), m_extensionNames);
}

DeviceCL::~DeviceCL() { release(); }

bool DeviceCL::init()
{
    std::lock_guard<std::mutex> lock(s_loaderMutex);
    ++s_refCount;
    if (clewInit_tarnel() != 0 || !clew::hasRequiredEntries()) return false;
    queryPlatformsOnce();
    return true;
}

void DeviceCL::quit()
{
    std::lock_guard<std::mutex> lock(s_loaderMutex);
    // An unbalanced quit finds the count at 0 and changes nothing.
    if (s_refCount <= 0) return;
    if (--s_refCount == 0) clewExit_tarnel();
}

int32_t DeviceCL::getRefCount()
{
    std::lock_guard<std::mutex> lock(s_loaderMutex);
    return s_refCount;
}

bool DeviceCL::cpuAsGpu()
{
    const char* value = std::getenv("KVN_CPU_AS_GPU");
    return value && std::strcmp(value, "1") == 0;
}

DeviceVendor DeviceCL::getVendorType(const char* vendor)
{
    for (const VendorName& entry : kVendorNames)
    {
        if (vendor && std::strcmp(vendor, entry.text) == 0) return entry.vendor;
    }
    return VENDOR_OTHER;
}

int32_t DeviceCL::getNDevices(DeviceUtils::Config::DeviceType kind, uint32_t vendorMask)
{
    std::lock_guard<std::mutex> lock(s_loaderMutex);
    if (!clew::isLoaded() || !clew::hasRequiredEntries()) return 0;
    queryPlatformsOnce();
    const PlatformOrder order = orderedPlatforms();
    cl_uint counts[kMaxPlatforms] = {};
    countPerPlatform(order, wantedDeviceType(kind), effectiveVendorMask(vendorMask), counts, false, [] {
        log(LOG_CAT_ERROR, "WARNING : the system has more than 1 Orvand platform installed\n");
    });
    int32_t total = 0;
    for (cl_uint i = 0; i < order.count; ++i) total += static_cast<int32_t>(counts[i]);
    return total;
}

void DeviceCL::initialize(const DeviceUtils::Config& config)
{
    log(LOG_CAT_DEBUG, "> CL Initialization\n");
    m_configType = config.m_type;
    m_flags = config.m_flags;
    std::lock_guard<std::mutex> lock(s_loaderMutex);
    if (!clew::isLoaded() || !clew::hasRequiredEntries())
    {
        log(LOG_CAT_ERROR, "CL: the OpenCL library is not loaded\n");
        return;
    }
    queryPlatformsOnce();

    const PlatformOrder order = orderedPlatforms();
    if (order.count == 0) return;
    const cl_device_type type = wantedDeviceType(config.m_type);
    cl_uint counts[kMaxPlatforms] = {};
    countPerPlatform(order, type, effectiveVendorMask(config.m_vendor), counts, true, [] {});

    cl_device_id devices[kMaxDeviceIds] = {};
    cl_platform_id platforms[kMaxDeviceIds] = {};
    cl_uint nDevices = 0;
    for (cl_uint i = 0; i < order.count && nDevices < kMaxDeviceIds; ++i)
    {
        if (counts[i] == 0) continue;
        const cl_uint n = std::min<cl_uint>(counts[i], kMaxDeviceIds - nDevices);
        cl_uint got = 0;
        if (__clewGetDeviceIDs(order.ids[i], type, n, devices + nDevices, &got) != CL_SUCCESS) continue;
        got = std::min(got, n);
        for (cl_uint k = 0; k < got; ++k) platforms[nDevices + k] = order.ids[i];
        nDevices += got;
    }
    if (nDevices == 0) return;

    const cl_uint chosen = std::min<cl_uint>(static_cast<cl_uint>(std::max(config.m_deviceIdx, 0)), nDevices - 1);
    m_deviceId = devices[chosen];
    m_platform = platforms[chosen];

    cl_int status = CL_SUCCESS;
    if (config.m_contextProperties)
    {
        std::vector<cl_context_properties> props;
        for (int i = 0; i < kMaxContextPropertyPairs && config.m_contextProperties[2 * i] != 0; ++i)
        {
            props.push_back(static_cast<cl_context_properties>(config.m_contextProperties[2 * i]));
            props.push_back(static_cast<cl_context_properties>(config.m_contextProperties[2 * i + 1]));
        }
        props.push_back(CL_CONTEXT_PLATFORM);
        props.push_back(reinterpret_cast<cl_context_properties>(m_platform));
        props.push_back(0);
        m_context = __clewCreateContext(props.data(), 1, &m_deviceId, nullptr, nullptr, &status);
        if (status != CL_SUCCESS) m_context = nullptr;
        m_sharedContext = m_context != nullptr;
    }
    if (!m_context)
    {
        m_context = __clewCreateContext(nullptr, 1, &m_deviceId, nullptr, nullptr, &status);
        if (status != CL_SUCCESS)
        {
            log(LOG_CAT_ERROR, "CL: context creation failed (%s)\n", clewErrorString_tarnel(status));
            m_context = nullptr;
            return;
        }
    }

    char name[512];
    queryDeviceText(m_deviceId, CL_DEVICE_NAME, name, sizeof(name), false);
    log(LOG_CAT_DEBUG, "[%s]\n", name);

    m_commandQueue = __clewCreateCommandQueue(m_context, m_deviceId, 0, &status);
    if (status != CL_SUCCESS || !m_commandQueue)
    {
        log(LOG_CAT_ERROR, "CL: command queue creation failed (%s)\n", clewErrorString_tarnel(status));
        m_commandQueue = nullptr;
        releaseLocked();
        return;
    }
    m_queueProfiling = false;
    m_kernelManager = std::make_unique<KernelManager>();
    readDeviceProperties();
    log(LOG_CAT_DEBUG, "< CL Initialization\n");
}

void DeviceCL::readDeviceProperties()
{
    getDeviceName(m_deviceName);
    queryDeviceText(m_deviceId, CL_DRIVER_VERSION, m_driverVersion, sizeof(m_driverVersion), false);

    size_t itemSizes[3] = {};
    size_t groupSize = 0;
    cl_uint dimensions = 0;
    if (__clewGetDeviceInfo(m_deviceId, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizeof(itemSizes), itemSizes, nullptr) !=
        CL_SUCCESS)
        std::fill(std::begin(itemSizes), std::end(itemSizes), 0);
    if (__clewGetDeviceInfo(m_deviceId, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(groupSize), &groupSize, nullptr) !=
        CL_SUCCESS)
        groupSize = 0;
    if (__clewGetDeviceInfo(m_deviceId, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, sizeof(dimensions), &dimensions, nullptr) !=
        CL_SUCCESS)
        dimensions = 0;
    for (int i = 0; i < 3; ++i) m_maxWorkItemSizes[i] = static_cast<int32_t>(std::min<size_t>(itemSizes[i], INT32_MAX));
    log(LOG_CAT_DEBUG, "CL_DEVICE_MAX_WORK_ITEM_SIZES  : %d, %d, %d\n", m_maxWorkItemSizes[0], m_maxWorkItemSizes[1],
        m_maxWorkItemSizes[2]);
    log(LOG_CAT_DEBUG, "CL_DEVICE_MAX_WORK_GROUP_SIZE  : %d\n", static_cast<int>(groupSize));
    log(LOG_CAT_DEBUG, "CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS : %d\n", static_cast<int>(dimensions));

    char vendor[kNameSize];
    getDeviceVendor(vendor);
    m_vendor = getVendorType(vendor);
    cl_device_type type = 0;
    if (__clewGetDeviceInfo(m_deviceId, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS) type = 0;
    m_cpuClass = (type & CL_DEVICE_TYPE_CPU) != 0;
    cl_ulong maxAlloc = 0;
    if (__clewGetDeviceInfo(m_deviceId, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof(maxAlloc), &maxAlloc, nullptr) !=
        CL_SUCCESS)
        maxAlloc = 0;
    m_maxAllocationSize = maxAlloc;
    m_totalMemory = getMemSize();
}

void DeviceCL::adopt(cl_context context, cl_device_id device, cl_command_queue queue)
{
    // As in release: the binaries of the context given up are written
    // before the loader lock is taken.
    if (m_kernelManager) m_kernelManager->writeBinaries(true);
    std::lock_guard<std::mutex> lock(s_loaderMutex);
    releaseLocked();
    m_context = context;
    m_deviceId = device;
    m_commandQueue = queue;
    m_platform = nullptr;
    if (__clewGetDeviceInfo(device, CL_DEVICE_PLATFORM, sizeof(m_platform), &m_platform, nullptr) != CL_SUCCESS)
        m_platform = nullptr;
    m_queueProfiling = false;
    cl_command_queue_properties properties = 0;
    if (__clewGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof(properties), &properties, nullptr) == CL_SUCCESS)
        m_queueProfiling = (properties & CL_QUEUE_PROFILING_ENABLE) != 0;
    m_kernelManager = std::make_unique<KernelManager>();
    readDeviceProperties();
}

void DeviceCL::release()
{
    // Binaries still to write are written before the loader lock is taken:
    // they can take seconds, and other devices start and end meanwhile.
    if (m_kernelManager) m_kernelManager->writeBinaries(true);
    std::lock_guard<std::mutex> lock(s_loaderMutex);
    releaseLocked();
}

void DeviceCL::releaseLocked()
{
    // Work still queued ends first: releasing a queue does not wait for it,
    // and a runtime still compiling or running a launch on its own threads
    // while the process exits tears down under them.
    if (m_commandQueue) __clewFinish(m_commandQueue);
    // Kernels go before the context they were built in.
    m_kernelManager.reset();
    if (m_commandQueue) __clewReleaseCommandQueue(m_commandQueue);
    if (m_context) __clewReleaseContext(m_context);
    m_commandQueue = nullptr;
    m_context = nullptr;
}

void DeviceCL::waitForCompletion() const
{
    if (m_commandQueue) __clewFinish(m_commandQueue);
}

void DeviceCL::waitForCompletion(SyncObject* sync) const
{
    cl_event* slot = sync ? static_cast<cl_event*>(sync->m_ptr) : nullptr;
    if (!slot || !*slot) return;
    __clewWaitForEvents(1, slot);
    __clewReleaseEvent(*slot);
    *slot = nullptr;
}

bool DeviceCL::isComplete(SyncObject* sync) const
{
    cl_event* slot = sync ? static_cast<cl_event*>(sync->m_ptr) : nullptr;
    if (!slot || !*slot) return true;
    cl_int status = CL_COMPLETE;
    if (__clewGetEventInfo(*slot, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr) != CL_SUCCESS)
        status = CL_COMPLETE;
    // A command that ended in an error (a negative status) will never
    // complete: it counts as finished so that no caller waits for it forever.
    if (status > CL_COMPLETE) return false;
    if (status < 0) log(LOG_CAT_ERROR, "CL: command ended with %s\n", clewErrorString_tarnel(status));
    __clewReleaseEvent(*slot);
    *slot = nullptr;
    return true;
}

void DeviceCL::flush() const
{
    if (m_commandQueue) __clewFlush(m_commandQueue);
}

void DeviceCL::getDeviceName(char* out) const { queryDeviceText(m_deviceId, CL_DEVICE_NAME, out, kNameSize, true); }
void DeviceCL::getBoardName(char* out) const { queryDeviceText(m_deviceId, kBoardNameQuery, out, kNameSize, true); }
void DeviceCL::getDeviceVendor(char* out) const { queryDeviceText(m_deviceId, CL_DEVICE_VENDOR, out, kNameSize, false); }
void DeviceCL::getDeviceVersion(char* out) const { queryDeviceText(m_deviceId, CL_DEVICE_VERSION, out, kNameSize, true); }

bool DeviceCL::isKernelBuilt(const char* file, const char* kernelName, const char* options) const
{
    return m_kernelManager && m_kernelManager->find(this, file, kernelName, options);
}

const Kernel* DeviceCL::getKernel(const char* file, const char* kernelName, const char* options,
                                  const char* const* sources, int32_t nSources, const char* const* dependencies,
                                  int32_t nDependencies, bool useCache) const
{
    if (!m_kernelManager) return nullptr;
    return m_kernelManager->query(this, file, kernelName, options, sources, nSources, dependencies, nDependencies,
                                  useCache);
}

void DeviceCL::removeKernel(const char* file, const char* kernelName, const char* options)
{
    if (m_kernelManager) m_kernelManager->remove(this, file, kernelName, options);
}

uint64_t DeviceCL::kernelGeneration() const { return m_kernelManager ? m_kernelManager->generation() : 0; }

void DeviceCL::writeProgramBinaries(bool wait) const
{
    if (m_kernelManager) m_kernelManager->writeBinaries(wait);
}

int32_t DeviceCL::getNCUs() const
{
    cl_uint units = 0;
    if (!m_deviceId ||
        __clewGetDeviceInfo(m_deviceId, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(units), &units, nullptr) != CL_SUCCESS)
        return 0;
    return static_cast<int32_t>(units);
}

int64_t DeviceCL::getMemSize() const
{
    cl_ulong size = 0;
    if (!m_deviceId ||
        __clewGetDeviceInfo(m_deviceId, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof(size), &size, nullptr) != CL_SUCCESS)
        return 0;
    return static_cast<int64_t>(std::min<cl_ulong>(size, INT64_MAX));
}

int64_t DeviceCL::getExecutionTimeNanoseconds(SyncObject* sync) const
{
    cl_event* slot = sync ? static_cast<cl_event*>(sync->m_ptr) : nullptr;
    if (!m_queueProfiling || !slot || !*slot) return 0;
    cl_ulong start = 0, end = 0;
    if (__clewGetEventProfilingInfo(*slot, CL_PROFILING_COMMAND_START, sizeof(start), &start, nullptr) != CL_SUCCESS ||
        __clewGetEventProfilingInfo(*slot, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr) != CL_SUCCESS ||
        end < start)
        return 0;
    return static_cast<int64_t>(end - start);
}

bool DeviceCL::checkFeatureAvailability(Feature feature) const
{
    if (feature < 0 || feature >= kFeatureCount || !m_deviceId) return false;
    size_t size = 0;
    if (__clewGetDeviceInfo(m_deviceId, CL_DEVICE_EXTENSIONS, 0, nullptr, &size) != CL_SUCCESS || size == 0)
        return false;
    std::vector<char> text(size + 1, '\0');
    if (__clewGetDeviceInfo(m_deviceId, CL_DEVICE_EXTENSIONS, size, text.data(), nullptr) != CL_SUCCESS) return false;
    return std::strstr(text.data(), m_extensionNames[feature]) != nullptr;
}

void DeviceCL::allocateSyncObj(void*& out) const { out = new cl_event(nullptr); }

void DeviceCL::deallocateSyncObj(void* storage) const
{
    cl_event* slot = static_cast<cl_event*>(storage);
    if (!slot) return;
    if (*slot) __clewReleaseEvent(*slot);
    delete slot;
}

cl_event* DeviceCL::eventSlot(SyncObject* sync) const
{
    cl_event* slot = sync ? static_cast<cl_event*>(sync->m_ptr) : nullptr;
    if (slot && *slot)
    {
        __clewReleaseEvent(*slot);
        *slot = nullptr;
    }
    return slot;
}
} // namespace kvn
