// The first OpenCL device of the benchmarks in this folder, made once per
// process with its kernel cache in a folder of its own that goes with it.
#pragma once

#include "kvn/DeviceCL.h"
#include "kvn/KernelCache.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kvnbench
{
class DeviceEnvironment
{
public:
    // runtimeCache false switches the OpenCL runtime's own compile cache off,
    // so that a compile is a compile.
    explicit DeviceEnvironment(bool runtimeCache)
    {
        if (!runtimeCache) setenv("POCL_KERNEL_CACHE", "0", 1);
        setenv("KVN_CPU_AS_GPU", "1", 0);
        char pattern[] = "/tmp/kvnbench-XXXXXX";
        if (mkdtemp(pattern)) m_folder = pattern;
        kvn::setCacheDirectory(m_folder);
        m_loaded = kvn::init(kvn::DEVICE_TYPE_CL);
        kvn::DeviceUtils::Config config;
        config.m_vendor = 13;
        if (m_loaded) m_device = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, config);
    }
    ~DeviceEnvironment()
    {
        kvn::DeviceUtils::deallocate(m_device);
        kvn::quit(kvn::DEVICE_TYPE_CL);
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }
    DeviceEnvironment(const DeviceEnvironment&) = delete;
    DeviceEnvironment& operator=(const DeviceEnvironment&) = delete;

    bool ready() const { return m_device && m_device->isValid(); }
    kvn::Device* device() const { return m_device; }

private:
    std::string m_folder;
    bool m_loaded = false;
    kvn::Device* m_device = nullptr;
};
} // namespace kvnbench
