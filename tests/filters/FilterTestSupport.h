#pragma once

// Helpers of the image-filter library's tests: a scratch folder of the
// test's own, and a forked child that runs some of the library in an
// environment of its own, so that settings read once per process (the log
// level, cached variables) start afresh.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A folder under the working folder, removed with everything in it.
class TestFolder
{
public:
    TestFolder()
    {
        char pattern[] = "ferrow_test_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        m_path = std::filesystem::absolute(pattern).string();
    }
    ~TestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ChildOutput
{
    std::string out;   // what the child wrote to standard output
    std::string err;   // to standard error
    std::string value; // what the body returned
    int status = -1;   // its wait status
};

// Variables to set (a value) or to remove (null) in the child.
using ChildEnvironment = std::vector<std::pair<const char*, const char*>>;

// Runs `body` in a forked child with `environment` applied first; its
// standard output and error go to files that the parent reads back.
inline ChildOutput RunInChild(const ChildEnvironment& environment, const std::function<std::string()>& body)
{
    const TestFolder folder;
    const std::string outPath = folder.File("out");
    const std::string errPath = folder.File("err");
    const std::string valuePath = folder.File("value");
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr))
            _exit(90);
        for (const auto& [name, value] : environment)
        {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        const std::string value = body();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::ofstream(valuePath, std::ios::binary) << value;
        _exit(0);
    }
    ChildOutput output;
    if (child < 0)
        return output;
    waitpid(child, &output.status, 0);
    output.out = ReadWholeFile(outPath);
    output.err = ReadWholeFile(errPath);
    output.value = ReadWholeFile(valuePath);
    return output;
}

// Runs the tests that `filter` names in a new process of this test program
// (exec, not fork: values read while the library loads start afresh) with
// `environment` applied and FERROW_FRESH_PROCESS=1 set; its wait status.
// Tests meant only for such a process are disabled (the child runs them
// all the same) and skip unless that variable is set.
inline int RunFreshProcess(const std::string& filter, const ChildEnvironment& environment)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        for (const auto& [name, value] : environment)
        {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        setenv("FERROW_FRESH_PROCESS", "1", 1);
        const std::string filterArgument = "--gtest_filter=" + filter;
        execl("/proc/self/exe", "/proc/self/exe", filterArgument.c_str(), "--gtest_also_run_disabled_tests",
              static_cast<char*>(nullptr));
        _exit(91);
    }
    int status = -1;
    if (child > 0)
        waitpid(child, &status, 0);
    return status;
}

inline bool InFreshProcess()
{
    const char* value = std::getenv("FERROW_FRESH_PROCESS");
    return value && std::string(value) == "1";
}

// Checks `status` as RunFreshProcess returns it: the child ran and passed.
#define EXPECT_FRESH_PROCESS_PASSED(status)                                                                            \
    do                                                                                                                 \
    {                                                                                                                  \
        const int freshStatus_ = (status);                                                                             \
        ASSERT_TRUE(WIFEXITED(freshStatus_)) << "child status " << freshStatus_;                                       \
        EXPECT_EQ(WEXITSTATUS(freshStatus_), 0);                                                                       \
    } while (false)
