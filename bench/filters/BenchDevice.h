#pragma once

// The OpenCL device the filter benchmarks run on: PoCL's CPU device counted
// as a GPU unless the caller chose otherwise; null when none opens.
#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <cstdlib>

namespace fwxbench
{
inline kvn::Device* OpenDevice()
{
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
        return nullptr;
    setenv("KVN_CPU_AS_GPU", "1", 0);
    kvn::DeviceUtils::Config config;
    config.m_vendor = kvn::VENDOR_ALL;
    kvn::Device* device = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, config);
    if (device && !device->isValid()) {
        kvn::DeviceUtils::deallocate(device);
        return nullptr;
    }
    return device;
}
} // namespace fwxbench
