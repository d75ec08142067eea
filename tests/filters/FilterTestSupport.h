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
