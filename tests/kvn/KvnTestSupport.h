#pragma once

// Helpers of the device layer's tests: an environment switch for a scope and
// a fixture that brings OpenCL up once per test program and opens the one
// device of these machines (PoCL's CPU device standing in for a GPU).
#include "KvnBufferTransfer.h"
#include "KvnKernelRun.h"
#include "kvn/Buffer.h"
#include "kvn/DeviceCL.h"
#include "kvn/KernelCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace kvntest
{
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

struct DeviceDeleter
{
    void operator()(kvn::Device* d) const { kvn::DeviceUtils::deallocate(d); }
};
using DevicePtr = std::unique_ptr<kvn::Device, DeviceDeleter>;

inline kvn::DeviceUtils::Config gpuConfig(uint32_t mask = 13, int32_t index = 0)
{
    kvn::DeviceUtils::Config c;
    c.m_type = kvn::DeviceUtils::Config::DEVICE_GPU;
    c.m_deviceIdx = index;
    c.m_vendor = mask;
    return c;
}

// Loads OpenCL for a test suite. PoCL's own compile cache goes into the
// build tree beside ours instead of the user's home folder.
inline bool loadOpenCL()
{
    setenv("POCL_CACHE_DIR", (std::string(KVN_TEST_KERNEL_CACHE) + "/pocl").c_str(), 0);
    return kvn::init(kvn::DEVICE_TYPE_CL);
}

// OpenCL is loaded for the whole test program; each test that needs a device
// skips with a visible reason where the machine has no OpenCL platform.
class ClFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_loaded = loadOpenCL(); }
    static void TearDownTestSuite() { kvn::quit(kvn::DEVICE_TYPE_CL); }

    void SetUp() override
    {
        if (!s_loaded) GTEST_SKIP() << "no OpenCL library on this machine";
        if (kvn::DeviceUtils::getNDevices(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config::DEVICE_CPU, kvn::VENDOR_ALL) +
                kvn::DeviceUtils::getNDevices(kvn::DEVICE_TYPE_CL, kvn::DeviceUtils::Config::DEVICE_GPU,
                                              kvn::VENDOR_ALL) ==
            0)
            GTEST_SKIP() << "no OpenCL platform with a device on this machine";
        kvn::setCacheDirectory(KVN_TEST_KERNEL_CACHE);
        kvn::setKernelRoot("");
        ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
        m_device.reset(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, gpuConfig()));
        ASSERT_TRUE(m_device && m_device->isValid());
    }

    kvn::DeviceCL& cl() { return static_cast<kvn::DeviceCL&>(*m_device); }

    // The transfers of KvnBufferTransfer.h on this fixture's device.
    template <typename T>
    void upload(kvn::Buffer<T>& buffer, const std::vector<T>& values)
    {
        kvntest::upload(m_device.get(), buffer, values);
    }
    template <typename T>
    void upload(kvn::Buffer<T>& buffer, const std::type_identity_t<T>* values, size_t n)
    {
        kvntest::upload(m_device.get(), buffer, values, n);
    }
    // The kernel helpers of KvnKernelRun.h on this fixture's device.
    const kvn::Kernel* buildKernel(const char* file, const char* name, const char* options,
                                   const std::vector<const char*>& sources)
    {
        return kvntest::buildKernel(m_device.get(), file, name, options, sources);
    }
    template <typename... Values>
    void launchKernel(const kvn::Kernel* kernel, std::initializer_list<kvn::BufferInfo> buffers, int32_t global,
                      int32_t group, Values... values)
    {
        kvntest::launchKernel(m_device.get(), kernel, buffers, global, group, values...);
    }

    template <typename T>
    void copyToDevice(kvn::Buffer<T>& buffer, const std::vector<T>& values)
    {
        kvntest::copyToDevice(m_device.get(), buffer, values);
    }
    template <typename T>
    std::vector<T> download(kvn::Buffer<T>& buffer, size_t n)
    {
        return kvntest::download(m_device.get(), buffer, n);
    }

    // Another device on the same OpenCL device: its kernel manager starts
    // empty, so it sees only what the binary cache on disk holds.
    DevicePtr openSecondDevice() const
    {
        ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
        return DevicePtr(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, gpuConfig()));
    }

    static inline bool s_loaded = false;
    DevicePtr m_device;
};
} // namespace kvntest
