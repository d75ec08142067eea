// The device layer started and devices made from several threads at once.
// Each test runs in a fresh process (one CTest entry each), so the threads'
// first calls are also the process's first OpenCL calls.
#include "KvnTestSupport.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
// others idle at the end of each launch); a count the host chose stands. The
// layer sets the count when the library is loaded, before any thread could
// read the environment, so each case starts this program again, pinned to
// two processors, and runs the child test below alone in it.
TEST(DeviceCLThreads, DISABLED_PinnedChildSeesItsWorkerCount)
{
    const char* expected = std::getenv("KVN_TEST_EXPECTED_WORKERS");
    ASSERT_NE(expected, nullptr);
    const char* workers = std::getenv("POCL_MAX_PTHREAD_COUNT");
    ASSERT_NE(workers, nullptr);
    EXPECT_STREQ(workers, expected);
    if (std::strcmp(expected, "2") != 0 || !kvn::init(kvn::DEVICE_TYPE_CL))
        return;
    int32_t units = -1;
    {
        kvntest::DevicePtr device(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, kvntest::gpuConfig()));
        if (device && device->isValid())
            units = kvn::DeviceUtils::getNCUs(device.get());
    }
    kvn::quit(kvn::DEVICE_TYPE_CL);
    EXPECT_EQ(units, 2);
}

// Runs the child test in this program started again, pinned to `mask`, with
// `hostCount` (or no count) as the host's worker count; its exit status.
int runPinnedChild(const cpu_set_t& mask, const char* hostCount, const char* expected)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "POCL_MAX_PTHREAD_COUNT=", 23) != 0 && std::strncmp(*e, "KVN_TEST_EXPECTED_WORKERS=", 26) != 0
            && std::strncmp(*e, "GTEST_", 6) != 0)
            env.emplace_back(*e);
    if (hostCount)
        env.push_back(std::string("POCL_MAX_PTHREAD_COUNT=") + hostCount);
    env.push_back(std::string("KVN_TEST_EXPECTED_WORKERS=") + expected);
    env.emplace_back("KVN_CPU_AS_GPU=1");
    std::vector<char*> envp;
    for (std::string& text : env)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=DeviceCLThreads.DISABLED_PinnedChildSeesItsWorkerCount";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (sched_setaffinity(0, sizeof mask, &mask) != 0)
            _exit(126);
        execve(self.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DeviceCLThreads, CpuDeviceWorkersFollowTheAffinityMaskAtLoad)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one processor: nothing to pin to";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all))
        {
            CPU_SET(cpu, &two);
            ++taken;
        }
    struct Case
    {
        const char* hostCount;
        const char* expected;
    };
    for (const Case& c : {Case{nullptr, "2"}, Case{"3", "3"}})
        EXPECT_EQ(runPinnedChild(two, c.hostCount, c.expected), 0) << "host count " << (c.hostCount ? c.hostCount : "unset");
}
} // namespace
