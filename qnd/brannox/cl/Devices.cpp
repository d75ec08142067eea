#include "brannox/cl/Devices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/Exception.h"
#include "common/LogStream.h"

namespace QND::Brannox::CL {

namespace {

// The loader's status for a machine without platforms.
constexpr cl_int kPlatformNotFound = -1001;

// Platform and device discovery, and the contexts made from it, one thread
// at a time: the loader and the platforms start up on the process's first
// query, which is not safe to make from several threads at once (a crash,
// or a platform that reports no devices to all but one of them). Every
// later creation waits for a discovery in progress. Recursive: creating a
// context discovers within the same lock.
std::recursive_mutex& DiscoveryMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

cl_device_type AdmittedTypes()
{
    return CpuAsGpu() ? (CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU) : CL_DEVICE_TYPE_GPU;
}

std::vector<cl_device_id> DevicesOfType(cl_platform_id platform, cl_device_type type)
{
    cl_uint count = 0;
    cl_int status = QND_CL(clGetDeviceIDs, platform, type, 0, nullptr, &count);
    if (status == CL_DEVICE_NOT_FOUND)
        return {};
    CheckStatus("clGetDeviceIDs", status);
    std::vector<cl_device_id> devices(count);
    if (count == 0)
        return devices;
    status = QND_CL(clGetDeviceIDs, platform, type, count, devices.data(), &count);
    if (status == CL_DEVICE_NOT_FOUND)
        return {};
    CheckStatus("clGetDeviceIDs", status);
    devices.resize(std::min<size_t>(count, devices.size()));
    return devices;
}

// A text property without its terminating zero.
std::string DeviceText(cl_device_id device, cl_device_info param)
{
    size_t size = 0;
    CheckStatus("clGetDeviceInfo", DeviceInfo(device, param, 0, nullptr, &size));
    std::string text(size, '\0');
    if (size != 0)
        CheckStatus("clGetDeviceInfo", DeviceInfo(device, param, size, text.data(), nullptr));
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace

bool CpuAsGpu()
{
    const char* value = std::getenv("KVN_CPU_AS_GPU");
    return value && std::strcmp(value, "1") == 0;
}

std::vector<cl_platform_id> GetPlatforms()
{
    std::lock_guard<std::recursive_mutex> lock(DiscoveryMutex());
    cl_uint count = 0;
    cl_int status = QND_CL(clGetPlatformIDs, 0, nullptr, &count);
    if (status == kPlatformNotFound)
        return {};
    CheckStatus("clGetPlatformIDs", status);
    std::vector<cl_platform_id> platforms(count);
    if (count == 0)
        return platforms;
    status = QND_CL(clGetPlatformIDs, count, platforms.data(), &count);
    if (status == kPlatformNotFound)
        return {};
    CheckStatus("clGetPlatformIDs", status);
    platforms.resize(std::min<size_t>(count, platforms.size()));
    return platforms;
}

std::vector<cl_device_id> GetDevices(cl_platform_id platform)
{
    std::lock_guard<std::recursive_mutex> lock(DiscoveryMutex());
    return DevicesOfType(platform, AdmittedTypes());
}

size_t ChooseDevice(const std::vector<DeviceRecord>& records, unsigned int device_idx, bool cpu_as_gpu)
{
    const cl_device_type admitted = cpu_as_gpu ? (CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU) : CL_DEVICE_TYPE_GPU;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].type & admitted)
            candidates.push_back(i);
    if (candidates.empty())
        throw Exception() << "Unable to find any OpenCL devices";
    if (device_idx > candidates.size())
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Bad device_idx: " << device_idx << ", devices found: " << uint64_t(candidates.size());
    return candidates[device_idx == 0 ? 0 : device_idx - 1];
}

Context CreateContext(unsigned int device_idx)
{
    std::lock_guard<std::recursive_mutex> lock(DiscoveryMutex());
    const std::vector<cl_platform_id> platforms = GetPlatforms();
    if (platforms.empty())
        throw Exception() << "Unable to find any OpenCL platform";
    const bool cpu_as_gpu = CpuAsGpu();
    std::vector<DeviceRecord> records;
    for (cl_platform_id platform : platforms) {
        for (cl_device_id device : DevicesOfType(platform, AdmittedTypes())) {
            DeviceRecord record{platform, device, 0};
            CheckStatus("clGetDeviceInfo",
                        DeviceInfo(device, CL_DEVICE_TYPE, sizeof record.type, &record.type, nullptr));
            records.push_back(record);
        }
    }
    const DeviceRecord& chosen = records[ChooseDevice(records, device_idx, cpu_as_gpu)];
    const std::string name = DeviceText(chosen.device, CL_DEVICE_NAME);
    const std::string vendor = DeviceText(chosen.device, CL_DEVICE_VENDOR);
    if (LogStream::IsEnabled())
        LogStream(LogLevel::Info) << "Using OpenCL device: " << name << " (" << vendor << ")";
    return CreateContext(chosen.platform, chosen.device);
}

Context CreateContext(cl_platform_id /*platform*/, cl_device_id device)
{
    std::lock_guard<std::recursive_mutex> lock(DiscoveryMutex());
    cl_int status = CL_SUCCESS;
    cl_context created = QND_CL(clCreateContext, nullptr, 1, &device, nullptr, nullptr, &status);
    CheckStatus("clCreateContext", status);
    // The wrapper takes a reference of its own; the creation reference is
    // given back at once, also when wrapping fails.
    struct CreationReference
    {
        cl_context context;
        ~CreationReference()
        {
            if (context)
                QND_CL(clReleaseContext, context);
        }
    } creation{created};
    Context context(created);
    creation.context = nullptr;
    CheckStatus("clReleaseContext", QND_CL(clReleaseContext, created));
    return context;
}

} // namespace QND::Brannox::CL

