#pragma once

// The engine interface's view of the compute device layer: the few device
// operations that allocation, queries and statistics need, in one place.
#include <cstdint>
#include <string>

#include <Base/Array.h>

namespace kvn
{
class Device;
}

namespace Tarnel
{
// The interface's device list: a null entry stands for the CPU.
using DeviceList = Array<kvn::Device*>;

namespace DeviceLayer
{
// Host compile callback handed to every device configuration.
using CompileCallback = void (*)(int32_t state, void* data);

// Vendor mask of the devices the engine considers by default.
constexpr uint32_t kEngineVendors = 13;
constexpr uint32_t kAllVendors = 0xFFFFFFFFu;
// The engine considers at most this many GPU devices.
constexpr int kMaxGpus = 30;

// Brings the OpenCL back end up (true when it is available); balanced by quit.
bool init();
void quit();

// OpenCL GPU devices of the vendors in the mask.
int gpuCount(uint32_t vendorMask);

// Calls f(i) for each GPU index i below min(gpuCount(vendorMask), kMaxGpus)
// whose bit is set in the creation flags.
template <class F>
void forEachRequestedGpu(uint32_t creationFlags, uint32_t vendorMask, F&& f)
{
    const int count = gpuCount(vendorMask);
    const int gpus = count < kMaxGpus ? count : kMaxGpus;
    for (int i = 0; i < gpus; ++i)
        if (creationFlags & (1u << i))
            f(i);
}

struct DeviceRequest
{
    int index = 0;
    uint32_t vendorMask = kEngineVendors;
    // OpenGL sharing properties (key/value pairs ended by 0), or null.
    const int64_t* glProperties = nullptr;
    CompileCallback callback = nullptr;
    void* callbackData = nullptr;
    uint32_t flags = 0;
};

// A new device (never null; test isValid). Release with release().
kvn::Device* allocate(const DeviceRequest& request);
void release(kvn::Device* device);
bool isValid(const kvn::Device* device);
bool isOpenCL(const kvn::Device* device);
// An OpenCL device whose OpenCL device type is GPU.
bool isOpenClGpu(const kvn::Device* device);

std::string deviceName(const kvn::Device* device);
std::string boardName(const kvn::Device* device);
std::string vendorName(const kvn::Device* device);
// The OpenCL version text ("OpenCL 1.2 ...").
std::string versionText(const kvn::Device* device);

uint64_t usedMemory(const kvn::Device* device);
uint64_t memorySize(const kvn::Device* device);
uint64_t maxAllocationSize(const kvn::Device* device);
// Bytes allocated under a memory tag (0 untagged ... 6 frame buffer).
uint64_t taggedMemory(const kvn::Device* device, int tag);

// OpenCL objects of an OpenCL device (context, command queue, device id);
// null for any other device.
void* clContext(const kvn::Device* device);
void* clCommandQueue(const kvn::Device* device);
void* clDeviceId(const kvn::Device* device);
// A read-write OpenCL image over level 0 of an OpenGL 2D texture on the
// device's context; null with the OpenCL error code in `error` on failure.
void* createImageFromGLTexture(const kvn::Device* device, uint32_t texture, int32_t& error);

// The build stamp written into the names of the compiled-kernel cache files.
void setBuildStamp(kvn::Device* device, uint64_t stamp);
// Directory of the on-disk kernel cache.
void setCacheDirectory(const std::string& directory);
std::string cacheDirectory();
} // namespace DeviceLayer
} // namespace Tarnel
