#include "interface/Devices.h"

#include <Ferrow.h>

namespace fwx::api
{
int32_t DeviceTypeOf(uint32_t backend)
{
    switch (backend)
    {
    case FWX_BACKEND_API_OPENCL:
        return kvn::DEVICE_TYPE_CL;
    case FWX_BACKEND_API_METAL:
        return 2;
    case FWX_BACKEND_API_DIRECTX12:
        return 4;
    default:
        return 3;
    }
}

int32_t CountDevices(int32_t type)
{
    if (!kvn::init(type))
        return 0;
    return kvn::DeviceUtils::getNDevices(type, kvn::DeviceUtils::Config::DEVICE_GPU, kvn::VENDOR_ALL);
}

kvn::DeviceUtils::Config GpuConfig(int32_t index)
{
    kvn::DeviceUtils::Config config;
    config.m_type = kvn::DeviceUtils::Config::DEVICE_GPU;
    config.m_deviceIdx = index;
    config.m_vendor = kvn::VENDOR_ALL;
    return config;
}
} // namespace fwx::api
