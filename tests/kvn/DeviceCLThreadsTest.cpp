// The device layer started and devices made from several threads at once.
// Each test runs in a fresh process (one CTest entry each), so the threads'
// first calls are also the process's first OpenCL calls.
#include "KvnTestSupport.h"

#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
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

// Pinned to fewer processors than the machine has, the CPU driver runs one
// worker per processor it may use (more would wait for a core while the
// others idle at the end of each launch). The driver counts its workers when
// it first sets up, so the check runs in a fresh process: 0 when the device
// reports the two pinned processors as its compute units (or there is no
// OpenCL library to check), 1 when not, 2 when no device was offered.
int computeUnitsWhenPinnedToTwo(const cpu_set_t& all)
{
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all))
        {
            CPU_SET(cpu, &two);
            ++taken;
        }
    if (sched_setaffinity(0, sizeof two, &two) != 0)
        return 1;
    unsetenv("POCL_MAX_PTHREAD_COUNT");
    setenv("KVN_CPU_AS_GPU", "1", 1);
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
        return 0;
    int32_t units = -1;
    {
        kvntest::DevicePtr device(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvntest::gpuConfig()));
        if (device && device->isValid())
            units = kvn::DeviceUtils::getNCUs(device.get());
    }
    kvn::quit(kvn::DEVICE_TYPE_CL);
    if (units < 0)
        return 2;
    std::fprintf(stderr, "compute units %d\n", static_cast<int>(units));
    return units == 2 ? 0 : 1;
}

TEST(DeviceCLThreads, CpuDeviceWorkersFollowTheAffinityMask)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one processor: nothing to pin to";
    // The child starts the test program again and runs this test alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(computeUnitsWhenPinnedToTwo(all)), ::testing::ExitedWithCode(0), "");
}
} // namespace
