// Device and build information and the memory and scene statistics of the
// engine interface.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <Util/CpuInfo.h>

#include "Renderer/RenderContextNode.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/BuildInfo.h"

namespace Tarnel
{
namespace
{
// The result buffers of getDeviceInfo and getInfo: one per thread, so that
// contexts made or queried on several threads at once do not write into each
// other's answers. A result stays valid until the same thread's next call.
thread_local char s_deviceInfo[512];
// Separate from s_deviceInfo, so a getInfo answer survives a getDeviceInfo call on the same
// thread. A second getInfo call may overwrite the first answer, so a caller that needs both must
// copy one.
thread_local char s_info[256];

void copyText(char* out, size_t size, const std::string& text)
{
    // The text goes through "%s" and not as the format itself, because a device name may contain a
    // percent sign. Text longer than size - 1 characters is cut and still terminated.
    std::snprintf(out, size, "%s", text.c_str());
}

// Device memory statistics by key; -1 for keys that are not device keys.
int deviceMemoryTag(std::string_view key)
{
    // The position in this list is the tag number handed to DeviceLayer::taggedMemory, so the
    // order matters as much as the spelling: "gpumem.texture" stands fourth and gives tag 3.
    // Inserting a key in the middle would shift the tags behind it.
    static constexpr std::string_view kTagged[] = {"gpumem.untagged", "gpumem.others", "gpumem.system",
                                                   "gpumem.texture",  "gpumem.geometry", "gpumem.bvh",
                                                   "gpumem.framebuffer"};
    for (size_t i = 0; i < std::size(kTagged); ++i)
        if (key == kTagged[i])
            return static_cast<int>(i);
    return -1;
}
} // namespace

// infoType selects the vendor name (0), device name (1) or board name (2). Problems are reported
// as text in the same buffer, so a caller cannot tell them from a name by the pointer alone.
const char* Api::getDeviceInfo(uint32_t creationFlags, uint32_t infoType)
{
    // Emptied first because some paths write nothing, such as kCpuFlag with an infoType other than
    // 1, or a request that matches no GPU. Those give an empty string rather than the previous
    // answer.
    s_deviceInfo[0] = '\0';
    return apiEntry(
        [&]() -> const char* {
            if (creationFlags == kSingleDeviceFlags)
            {
                copyText(s_deviceInfo, sizeof s_deviceInfo, "Currently support single device only");
                return s_deviceInfo;
            }
            if (infoType > 2)
            {
                // The unsigned value is printed as signed, so a caller that passed -1 reads -1 and
                // not 4294967295.
                std::snprintf(s_deviceInfo, sizeof s_deviceInfo, "Unsupported info type: %d",
                              static_cast<int>(infoType));
                return s_deviceInfo;
            }
            // The processor alone needs no OpenCL: its name is the brand string.
            if (creationFlags == kCpuFlag)
            {
                if (infoType == 1)
                    CpuInfo::getCpuInfo(s_deviceInfo);
                return s_deviceInfo;
            }
            if (!DeviceLayer::init())
            {
                copyText(s_deviceInfo, sizeof s_deviceInfo, "ocl not found\n");
                return s_deviceInfo;
            }
            // Each visited GPU overwrites the buffer, so with several requested the text of the
            // last one remains. The device is allocated just for the query and released once its
            // text has been copied.
            DeviceLayer::forEachRequestedGpu(creationFlags, DeviceLayer::kEngineVendors, [&](int i) {
                DeviceLayer::DeviceRequest request;
                request.index = i;
                kvn::Device* device = DeviceLayer::allocate(request);
                const std::string text = infoType == 1   ? DeviceLayer::deviceName(device)
                                         : infoType == 2 ? DeviceLayer::boardName(device)
                                                         : DeviceLayer::vendorName(device);
                copyText(s_deviceInfo, sizeof s_deviceInfo, text);
                DeviceLayer::release(device);
            });
            DeviceLayer::quit();
            return s_deviceInfo;
        },
        s_deviceInfo);
}

// Keys are compared exactly as given, without lowering the case as getStatistics does. Null means
// an unknown key, a missing engine object or an index that does not fit the device list.
const char* Api::getInfo(const char* key, int deviceIndex)
{
    return apiEntry([&]() -> const char* {
        if (!key || !m_impl)
            return nullptr;
        const std::string_view name(key);
        if (name == "version")
            return kEngineVersionText;
        if (name == "commit")
            return kEngineCommitText;
        const DeviceList& devices = m_impl->getDevices();
        // A negative index is ruled out before the cast to unsigned. With two devices, 0 and 1 are
        // valid while -1 and 2 are not.
        const bool validIndex = deviceIndex >= 0 && static_cast<uint64_t>(deviceIndex) < devices.getSize();
        if (name == "driverversion")
        {
            // An empty device list means that the processor renders, so the version of the CPU ray
            // tracing library is given and deviceIndex is not looked at.
            if (devices.isEmpty())
            {
                std::snprintf(s_info, sizeof s_info, "embree(%d.%d)", 2, 16);
                return s_info;
            }
            if (!validIndex || !devices[static_cast<uint64_t>(deviceIndex)])
                return nullptr;
            copyText(s_info, sizeof s_info, DeviceLayer::versionText(devices[static_cast<uint64_t>(deviceIndex)]));
            return s_info;
        }
        if (name == "devicename")
        {
            if (devices.isEmpty())
            {
                CpuInfo::getCpuInfo(s_info);
                return s_info;
            }
            if (!validIndex)
                return nullptr;
            const kvn::Device* device = devices[static_cast<uint64_t>(deviceIndex)];
            // A null entry in a list that is not empty stands for the processor among the devices.
            // It has a name here but no driver version, so "driverversion" gives null for the same
            // index.
            if (!device)
                return "cpu";
            // The strings returned by deviceName and boardName are temporaries. They live until
            // the end of this statement, so their c_str pointers are good for this call and must
            // not be kept in variables.
            std::snprintf(s_info, sizeof s_info, "%s [%s]", DeviceLayer::deviceName(device).c_str(),
                          DeviceLayer::boardName(device).c_str());
            return s_info;
        }
        return nullptr;
    });
}

uint64_t Api::getStatistics(const char* key, int deviceIndex)
{
    return apiEntry([&]() -> uint64_t {
        char name[kKeySize];
        lowerKeyOrRefuse(key, name);
        if (!m_impl)
            return 0;
        const DeviceList& devices = m_impl->getDevices();
        const kvn::Device* device = nullptr;
        // An index past the end is clamped to the last device instead of being refused. With three
        // devices, 7 gives device 2, and so does -1, which becomes 4294967295 in the cast. The
        // test for an empty list must come first, because getSize() - 1 would wrap around at zero.
        if (!devices.isEmpty())
            device = devices[std::min<uint64_t>(static_cast<uint32_t>(deviceIndex), devices.getSize() - 1)];
        const std::string_view k(name);
        if (k == "gpumem")
            return device ? DeviceLayer::usedMemory(device) : 0;
        // Tag 0 is a real tag ("gpumem.untagged"), hence the comparison with >= 0 and not a plain
        // truth test.
        if (const int tag = deviceMemoryTag(k); tag >= 0)
            return device ? DeviceLayer::taggedMemory(device, tag) : 0;
        if (k == "maxgpumem")
            return device ? DeviceLayer::memorySize(device) : 0;
        if (k == "maxgpumemallocsize")
            return device ? DeviceLayer::maxAllocationSize(device) : 0;
        // Shape and light counts come from the current render context's scene,
        // the texture count from the texture system while a render context is current.
        if (k == "textures")
            return m_impl->getCurrentRenderContext() ? EngineServices::textureCount(m_impl->getTextureSystem()) : 0;
        return 0;
    });
}
} // namespace Tarnel
