#pragma once

// Helpers of the OpenCL back-end tests: a home folder of the program's own
// (the kernel cache lives under it), an environment switch for a scope, the
// PoCL context every device test runs on, reference counts, the runtime
// error text of a failed OpenCL call and the C entries' last error.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

#include <Ondrel_Brannox.h>

#include "brannox/cl/Calls.h"
#include "brannox/cl/Context.h"
#include "brannox/cl/Devices.h"
#include "brannox/cl/Queue.h"

namespace QndClTest {

class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// HOME points into a folder made for this program, removed at its end. The
// cache folder is computed once per process, so this is set up before any
// test runs.
class TemporaryHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qnd_opencl_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        s_home = pattern;
        ::setenv("HOME", pattern.c_str(), 1);
    }
    void TearDown() override
    {
        if (!s_home.empty())
            std::filesystem::remove_all(s_home);
    }
    static inline std::filesystem::path s_home;
};

// Every test starts with fresh counters and nothing injected.
class ClTest : public ::testing::Test
{
protected:
    void SetUp() override { QND::Brannox::CL::Calls::Reset(); }
    void TearDown() override { QND::Brannox::CL::Calls::Reset(); }
};

// A context on PoCL's CPU device. Skips only on a machine without any
// OpenCL platform; with a platform, not finding the device fails.
class DeviceTest : public ClTest
{
protected:
    void SetUp() override
    {
        ClTest::SetUp();
        if (QND::Brannox::CL::GetPlatforms().empty())
            GTEST_SKIP() << "no OpenCL platform on this machine";
        ScopedEnv cpu_as_gpu("KVN_CPU_AS_GPU", "1");
        ASSERT_NO_THROW(m_context = QND::Brannox::CL::CreateContext(0u));
        m_queue = QND::Brannox::CL::Queue(m_context);
        QND::Brannox::CL::Calls::Reset();
    }

    QND::Brannox::CL::Context m_context;
    QND::Brannox::CL::Queue m_queue;
};

inline cl_uint RefCount(cl_context context)
{
    cl_uint count = 0;
    clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof count, &count, nullptr);
    return count;
}
inline cl_uint RefCount(cl_command_queue queue)
{
    cl_uint count = 0;
    clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof count, &count, nullptr);
    return count;
}
// The queue's reference count once it reaches expected, or the count after
// five seconds. The OpenCL runtime drops the references its finished commands
// hold on their queue from threads of its own, a moment after the commands
// complete; a count read at once can still include them on a loaded machine.
// A reference that is really kept still shows after the wait.
inline cl_uint SettledRefCount(cl_command_queue queue, cl_uint expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    cl_uint count = RefCount(queue);
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = RefCount(queue);
    }
    return count;
}
inline cl_uint RefCount(cl_mem buffer)
{
    cl_uint count = 0;
    clGetMemObjectInfo(buffer, CL_MEM_REFERENCE_COUNT, sizeof count, &count, nullptr);
    return count;
}

// The calling thread's last-error text of the C entries.
inline std::string LastError()
{
    const char* text = qndGetLastError(nullptr);
    return text ? text : "(null)";
}

// The message of the std::runtime_error `f` throws ("" when none).
template <class F>
std::string RuntimeError(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

} // namespace QndClTest
