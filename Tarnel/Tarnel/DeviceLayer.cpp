// The device operations while the compute device layer is not part of the
// build: OpenCL is reported unavailable, so the interface works on the CPU
// only and no device is ever made.
#include "Tarnel/DeviceLayer.h"

namespace Tarnel::DeviceLayer
{
namespace
{
std::string& cacheDirectoryText()
{
    static std::string directory = "cache";
    return directory;
}
} // namespace

bool init() { return false; }
void quit() {}
int gpuCount(uint32_t) { return 0; }
kvn::Device* allocate(const DeviceRequest&) { return nullptr; }
void release(kvn::Device*) {}
bool isValid(const kvn::Device*) { return false; }
bool isOpenCL(const kvn::Device*) { return false; }
std::string deviceName(const kvn::Device*) { return {}; }
std::string boardName(const kvn::Device*) { return {}; }
std::string vendorName(const kvn::Device*) { return {}; }
std::string versionText(const kvn::Device*) { return {}; }
uint64_t usedMemory(const kvn::Device*) { return 0; }
uint64_t memorySize(const kvn::Device*) { return 0; }
uint64_t maxAllocationSize(const kvn::Device*) { return 0; }
uint64_t taggedMemory(const kvn::Device*, int) { return 0; }
void setBuildStamp(kvn::Device*, uint64_t) {}
void setCacheDirectory(const std::string& directory) { cacheDirectoryText() = directory; }
std::string cacheDirectory() { return cacheDirectoryText(); }
} // namespace Tarnel::DeviceLayer
