#pragma once

// Helpers of the first engine's tests: a folder that lives for one test, an
// environment switch for a scope, the check of an ObException, and a reader
// of the engine log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <ObException.h>

#include "../kvn/KvnTestSupport.h"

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

// An environment switch for a scope: the device layer's own.
using kvntest::ScopedEnv;

// Runs `call` and expects ObException with `status` and a message that
// starts with `textPrefix` (the whole message when `exact`).
template <class Call>
void expectObException(Call&& call, int status, const std::string& textPrefix, bool exact = true)
{
    try
    {
        call();
        ADD_FAILURE() << "no exception, expected \"" << textPrefix << "\"";
    }
    catch (const ObException& e)
    {
        EXPECT_EQ(e.GetErrorCode(), status) << e.what();
        const std::string text = e.what();
        if (exact)
            EXPECT_EQ(text, textPrefix);
        else
            EXPECT_EQ(text.rfind(textPrefix, 0), 0u) << text;
    }
}

// Runs `call` and expects the engine exception with `code`.
template <class Call>
void expectEngineCode(Call&& call, int code)
{
    try
    {
        call();
        ADD_FAILURE() << "no engine exception, expected code " << code;
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), code);
    }
}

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
