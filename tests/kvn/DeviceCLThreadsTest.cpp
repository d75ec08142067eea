// The device layer started and devices made from several threads at once.
// Each test runs in a fresh process (one CTest entry each), so the threads'
// first calls are also the process's first OpenCL calls.
#include "KvnTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using kvntest::ScopedEnv;

TEST(DeviceCLThreads, FourThreadsStartTheLayerAndMakeDevicesAtOnce)
{
    ScopedEnv cpuAsGpu("KVN_CPU_AS_GPU", "1");
    constexpr int kThreads = 4;
    constexpr int kDevicesPerThread = 10;
    std::atomic<int> arrived{0}, started{0}, valid{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // Every thread leaves the line at once.
            ++arrived;
            while (arrived.load() < kThreads)
                std::this_thread::yield();
            if (!kvn::init(kvn::DEVICE_TYPE_CL))
                return;
            ++started;
            for (int i = 0; i < kDevicesPerThread; ++i)
            {
                kvn::Device* device = kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvntest::gpuConfig());
                if (device && device->isValid())
                    ++valid;
                kvn::DeviceUtils::deallocate(device);
            }
            kvn::quit(kvn::DEVICE_TYPE_CL);
        });
    for (std::thread& thread : threads)
        thread.join();
    if (started.load() == 0)
        GTEST_SKIP() << "no OpenCL library on this machine";
    EXPECT_EQ(started.load(), kThreads);
    EXPECT_EQ(valid.load(), kThreads * kDevicesPerThread);
    EXPECT_EQ(kvn::DeviceCL::getRefCount(), 0);
}
} // namespace
