/*
 * Picks the back end behind the Device interface from a type number and forwards waits, flushes
 * and queries to it, accepting null pointers throughout. A device from allocate belongs to the
 * caller until deallocate, and init and quit reach only the OpenCL back end.
 */
#include "kvn/DeviceUtils.h"

#include "kvn/Device.h"
#include "kvn/DeviceCL.h"
#include "kvn/DeviceHost.h"

#include <cstring>
#include <memory>

namespace kvn
{
namespace
{
// Compute units of the maker's GPUs, for devices that cannot be asked: an
// entry matches when the device name is part of one of its product names.
struct ComputeUnitEntry
{
    const char* names[2];
    int32_t computeUnits;
};
constexpr ComputeUnitEntry kComputeUnitTable[] = {
    {{"Orvand Vela X24", "Orvand Vela X24 Pro"}, 24},
    {{"Orvand Vela X20", "Orvand Vela X20 Mobile"}, 20},
};
constexpr int32_t kDefaultComputeUnits = 20;
} // namespace

Device* DeviceUtils::allocate(int32_t type, Config config)
{
    // Owned here until the final release, so an exception from initialize destroys the half-made
    // device.
    std::unique_ptr<Device> device;
    if (type == DEVICE_TYPE_CL)
        device = std::make_unique<DeviceCL>();
    else if (type == DEVICE_TYPE_HOST)
        device = std::make_unique<DeviceHost>();
    else
        return nullptr;
    device->m_sharedContext = false;
    device->initialize(config);
    if (config.m_buildCallback)
    {
        device->m_buildCallback = config.m_buildCallback;
        device->m_callbackData = config.m_callbackData;
    }
    return device.release();
}

void DeviceUtils::deallocate(Device* device)
{
    if (!device || device->m_external) return;
    device->release();
    delete device;
}

int32_t DeviceUtils::getNDevices(int32_t type, Config::DeviceType kind, uint32_t vendorMask)
{
    if (type != DEVICE_TYPE_CL) return 1;
    return DeviceCL::getNDevices(kind, vendorMask);
}

int32_t DeviceUtils::getNCUs(const Device* device)
{
    if (!device) return kDefaultComputeUnits;
    // The type field alone decides the downcast, so it has to agree with the class that was really
    // created.
    if (device->m_type == DEVICE_TYPE_CL) return static_cast<const DeviceCL*>(device)->getNCUs();
    char name[Device::kNameSize] = {};
    device->getDeviceName(name);
    // An empty name would be part of every product name: it matches nothing.
    if (name[0] == '\0') return kDefaultComputeUnits;
    for (const ComputeUnitEntry& entry : kComputeUnitTable)
    {
        for (const char* product : entry.names)
        {
            // The device name is searched for inside the product name, not the reverse. A
            // shortened name that fits both entries gives 24, the first entry's count, while a
            // name with extra words after the product matches nothing and gets 20.
            if (std::strstr(product, name)) return entry.computeUnits;
        }
    }
    return kDefaultComputeUnits;
}

void DeviceUtils::waitForCompletion(const Device* device)
{
    if (device) device->waitForCompletion();
}

void DeviceUtils::waitForCompletion(SyncObject* sync)
{
    if (sync && sync->m_device) sync->m_device->waitForCompletion(sync);
}

bool DeviceUtils::isComplete(SyncObject* sync)
{
    // Nothing to wait for counts as done, so a polling loop on an empty sync object ends.
    if (!sync || !sync->m_device) return true;
    return sync->m_device->isComplete(sync);
}

void DeviceUtils::flush(const Device* device)
{
    if (device) device->flush();
}

bool init(int32_t type) { return type == DEVICE_TYPE_CL && DeviceCL::init(); }

void quit(int32_t type)
{
    if (type == DEVICE_TYPE_CL) DeviceCL::quit();
}
} // namespace kvn
