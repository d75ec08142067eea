#pragma once

// Helpers shared by the common library's tests: a temporary folder, whole-file
// reads, a fresh log writer and a per-test time limit for code that could hang.
#include "Base/Error.h"
#include "Base/LogWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

namespace TarnelTest
{
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/tarnelcommon-XXXXXX";
        const char* p = mkdtemp(pattern);
        if (p) m_path = p;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Puts the process-wide log writer and error record back to their state at
// load, then points the log at a fresh folder with every category on.
class LogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.path().empty());
        Tarnel::LogWriter::getInstance().reset();
        Tarnel::s_error.clear();
    }
    void TearDown() override
    {
        Tarnel::LogWriter::getInstance().reset();
        Tarnel::s_error.clear();
    }
    void openLog(unsigned filter = Tarnel::LOG_ALL)
    {
        Tarnel::LogWriter& log = Tarnel::LogWriter::getInstance();
        log.setLogPath(m_dir.path().c_str());
        log.addFilter(filter);
    }
    std::string logText() const { return readFile(m_dir.file("tarnel.log")); }

    TempDir m_dir;
};

// Runs fn and ends the whole program with a failure when it takes longer than
// the limit: a hang in the pool must fail fast instead of stalling the run.
template <typename Fn>
void runWithTimeout(Fn fn, std::chrono::seconds limit = std::chrono::seconds(30))
{
    auto result = std::async(std::launch::async, fn);
    if (result.wait_for(limit) != std::future_status::ready)
    {
        std::fprintf(stderr, "test timed out after %lld s\n", static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(124);
    }
    result.get();
}
} // namespace TarnelTest
