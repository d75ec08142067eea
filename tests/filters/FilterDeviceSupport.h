#pragma once

// The OpenCL device of the image-filter tests: the library's form of the
// device layer over PoCL's CPU device standing in for a GPU. A machine
// without an OpenCL library skips; with KVN_CPU_AS_GPU=1 set (as the test
// scripts and CI set it), a missing device fails.
#include "KvnTestSupport.h"

#include <kvn/DeviceCL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class FerrowClFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_loaded = kvntest::loadOpenCL(); }
    static void TearDownTestSuite() { kvn::quit(kvn::DEVICE_TYPE_CL); }

    void SetUp() override
    {
        const char* cpuAsGpu = std::getenv("KVN_CPU_AS_GPU");
        const bool required = cpuAsGpu && std::string(cpuAsGpu) == "1";
        if (!s_loaded)
        {
            if (required)
                FAIL() << "KVN_CPU_AS_GPU=1 but no OpenCL library loads";
            GTEST_SKIP() << "no OpenCL library on this machine";
        }
        kvn::setCacheDirectory(KVN_TEST_KERNEL_CACHE);
        kvntest::ScopedEnv gpu("KVN_CPU_AS_GPU", "1");
        m_device.reset(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvntest::gpuConfig(kvn::VENDOR_ALL)));
        if (!m_device || !m_device->isValid())
        {
            if (required)
                FAIL() << "KVN_CPU_AS_GPU=1 but no OpenCL device opens";
            GTEST_SKIP() << "no OpenCL device on this machine";
        }
    }

    kvn::DeviceCL& cl() { return static_cast<kvn::DeviceCL&>(*m_device); }
    kvn::Device* device() { return m_device.get(); }

    static inline bool s_loaded = false;
    kvntest::DevicePtr m_device;
};
