#pragma once

// How the interface chooses and counts devices: the device-layer type of a
// backend, the count of its GPU devices and the creation settings of one.
#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <cstdint>
#include <memory>

namespace fwx::api
{
// OpenCL selects the device layer's type 0; Metal 2, DirectX 12 4 and any
// other value 3, types the device layer cannot bring up.
int32_t DeviceTypeOf(uint32_t backend);
// Brings the type up (one more user each time) and counts its GPU devices
// of any vendor; 0 when it cannot be brought up.
int32_t CountDevices(int32_t type);
// GPU devices of any vendor, the one at `index`.
kvn::DeviceUtils::Config GpuConfig(int32_t index);

struct DeviceDeallocate
{
    void operator()(kvn::Device* device) const { kvn::DeviceUtils::deallocate(device); }
};
using DevicePtr = std::unique_ptr<kvn::Device, DeviceDeallocate>;
} // namespace fwx::api
