/*
 * Wraps the kvn library's OpenCL devices in free functions, so callers need only an opaque
 * kvn::Device pointer. Devices come from allocate and go back through release, inside an init and
 * quit pair. Queries accept a null device and answer false, zero, an empty string or null, which
 * suits lists where null stands for the CPU. Functions that need OpenCL members check the device
 * type before downcasting to kvn::DeviceCL. The only state kept here is the cache directory text,
 * which setCacheDirectory also hands to kvn.
 */
#include "EngineBase/DeviceLayer.h"

#include <kvn/Device.h>
#include <kvn/DeviceCL.h>
#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

namespace Tarnel::DeviceLayer
{
namespace
{
// A function-local static is built on first use, so a GlobalOption constructed during static
// initialisation can still read it.
std::string& cacheDirectoryText()
{
    static std::string directory = "cache";
    return directory;
}

// Negative values become 0; a plain cast would turn -1 into 18446744073709551615.
uint64_t nonNegative(int64_t value)
{
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

std::string nameText(const kvn::Device* device, void (kvn::Device::*query)(char*) const)
{
    if (!device)
        return {};
    // Zero-filled, so a query that writes nothing yields an empty string. The extra byte, set to
    // zero again after the call, ends the text even when all kNameSize characters are used.
    char buffer[kvn::Device::kNameSize + 1] = {};
    (device->*query)(buffer);
    buffer[kvn::Device::kNameSize] = '\0';
    return buffer;
}
} // namespace

bool init()
{
    return kvn::init(kvn::DEVICE_TYPE_CL);
}

void quit()
{
    kvn::quit(kvn::DEVICE_TYPE_CL);
}

int gpuCount(uint32_t vendorMask)
{
    return kvn::DeviceUtils::getNDevices(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config::DEVICE_GPU, vendorMask);
}

kvn::Device* allocate(const DeviceRequest& request)
{
    kvn::DeviceUtils::Config config;
    config.m_type = kvn::DeviceUtils::Config::DEVICE_GPU;
    // gpuCount filters by the same GPU type, so an index taken from it belongs with the vendor
    // mask it was counted with.
    config.m_deviceIdx = request.index;
    config.m_vendor = request.vendorMask;
    config.m_contextProperties = request.glProperties;
    config.m_buildCallback = request.callback;
    config.m_callbackData = request.callbackData;
    config.m_flags = request.flags;
    return kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, config);
}

void release(kvn::Device* device)
{
    if (device)
        kvn::DeviceUtils::deallocate(device);
}

bool isValid(const kvn::Device* device)
{
    return device && device->isValid();
}

bool isOpenCL(const kvn::Device* device)
{
    return device && device->m_type == kvn::DEVICE_TYPE_CL;
}

bool isOpenClGpu(const kvn::Device* device)
{
    // The clew entry points are function pointers that stay null until the OpenCL library is
    // loaded, hence the test before the call.
    if (!isOpenCL(device) || !__clewGetDeviceInfo)
        return false;
    const auto* cl = static_cast<const kvn::DeviceCL*>(device);
    cl_device_type type = 0;
    if (!cl->m_deviceId ||
        __clewGetDeviceInfo(cl->m_deviceId, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS)
        return false;
    // cl_device_type is a bit field, so the GPU bit is tested instead of comparing the whole
    // value.
    return (type & CL_DEVICE_TYPE_GPU) != 0;
}

std::string deviceName(const kvn::Device* device) { return nameText(device, &kvn::Device::getDeviceName); }
std::string boardName(const kvn::Device* device) { return nameText(device, &kvn::Device::getBoardName); }
std::string vendorName(const kvn::Device* device) { return nameText(device, &kvn::Device::getDeviceVendor); }
std::string versionText(const kvn::Device* device) { return nameText(device, &kvn::Device::getDeviceVersion); }

uint64_t usedMemory(const kvn::Device* device) { return device ? nonNegative(device->getUsedMemory()) : 0; }
uint64_t memorySize(const kvn::Device* device) { return device ? nonNegative(device->getMemSize()) : 0; }
uint64_t maxAllocationSize(const kvn::Device* device)
{
    return device ? nonNegative(device->getMaxAllocationSize()) : 0;
}
uint64_t taggedMemory(const kvn::Device* device, int tag)
{
    // The tag is checked before the query, so an unknown tag reads as 0 bytes.
    return device && kvn::Device::isValidTag(tag) ? nonNegative(device->getMemoryPerTag(tag)) : 0;
}

void setBuildStamp(kvn::Device* device, uint64_t stamp)
{
    if (device)
        device->m_version = static_cast<int64_t>(stamp);
}

// The kernel cache directory: the device layer's binary cache follows it, so
// compiled programs go where the engine's log goes.
void setCacheDirectory(const std::string& directory)
{
    cacheDirectoryText() = directory;
    kvn::setCacheDirectory(directory);
}
std::string cacheDirectory() { return cacheDirectoryText(); }
namespace
{
const kvn::DeviceCL* asOpenCl(const kvn::Device* device)
{
    // static_cast does no run-time check; the type test is what makes this downcast valid.
    return device && isOpenCL(device) ? static_cast<const kvn::DeviceCL*>(device) : nullptr;
}
} // namespace

void* clContext(const kvn::Device* device)
{
    const kvn::DeviceCL* cl = asOpenCl(device);
    return cl ? cl->m_context : nullptr;
}

void* clCommandQueue(const kvn::Device* device)
{
    const kvn::DeviceCL* cl = asOpenCl(device);
    return cl ? cl->m_commandQueue : nullptr;
}

void* clDeviceId(const kvn::Device* device)
{
    const kvn::DeviceCL* cl = asOpenCl(device);
    return cl ? cl->m_deviceId : nullptr;
}

void* createImageFromGLTexture(const kvn::Device* device, uint32_t texture, int32_t& error)
{
    const kvn::DeviceCL* cl = asOpenCl(device);
    if (!cl || !cl->m_context || !__clewCreateFromGLTexture)
    {
        error = CL_INVALID_CONTEXT;
        return nullptr;
    }
    constexpr cl_GLenum kTexture2d = 0x0DE1;
    cl_int status = CL_SUCCESS;
    cl_mem image = __clewCreateFromGLTexture(cl->m_context, CL_MEM_READ_WRITE, kTexture2d, 0, texture, &status);
    // Written on success too, so the caller can test either the error or the pointer. A returned
    // image carries a reference the caller has to release.
    error = status;
    return status == CL_SUCCESS ? image : nullptr;
}
} // namespace Tarnel::DeviceLayer
