#pragma once

// Helpers of the first engine's tests: a folder that lives for one test, an
// environment switch for a scope, and a reader of the engine log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <Base/Error.h>
#include <Base/LogWriter.h>

namespace tarneltest
{
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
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

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh engine log in a folder of the test, every category passing; the
// writer is reset again at the end.
class EngineLog
{
public:
    EngineLog()
    {
        Tarnel::LogWriter::getInstance().reset();
        Tarnel::LogWriter::getInstance().addFilter(Tarnel::LOG_ALL);
        Tarnel::LogWriter::getInstance().setLogPath(m_dir.str().c_str());
    }
    ~EngineLog() { Tarnel::LogWriter::getInstance().reset(); }
    std::string text() const { return readFile(m_dir.path() / Tarnel::LogWriter::kFileName); }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
};
} // namespace tarneltest
