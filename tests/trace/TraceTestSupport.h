#pragma once

// Helpers shared by the trace writer tests: temporary folders, whole-file
// reads and a writer that runs a trace in a folder of its own.

#include "Logger.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tracetest
{
namespace fs = std::filesystem;

// A new empty folder, removed with everything in it at the end of the scope.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kzrtrace-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Each line followed by CR LF.
inline std::string crlf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Splits at CR LF; a text not ending in CR LF keeps its tail as the last line.
inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

inline size_t countOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

inline const void* address(uintptr_t value)
{
    return reinterpret_cast<const void*>(value);
}

// A writer with a trace running in its own temporary folder. The writer is
// destroyed (finishing the trace) before the folder is removed.
struct TracingLogger
{
    TempFolder folder;
    std::unique_ptr<Logger> logger = std::make_unique<Logger>();

    TracingLogger()
    {
        logger->SetTracingFolder(folder.path().c_str());
        logger->StartTrace();
    }

    Logger& operator*() { return *logger; }
    Logger* operator->() { return logger.get(); }

    std::string file(const std::string& name) { return readFile(folder.path() / name); }
    std::string page(int number) { return file("kzrTrace_play" + std::to_string(number) + ".cpp"); }

    // The text that `write` adds to the current page.
    std::string output(int pageNumber, const std::function<void(Logger&)>& write)
    {
        logger->Trace__FlushAllFiles();
        const size_t before = page(pageNumber).size();
        write(*logger);
        logger->Trace__FlushAllFiles();
        return page(pageNumber).substr(before);
    }

    // One whole record: "status = name(<arguments>);  KZRTRACE_CHECK".
    void record(const char* name, const std::function<void(Logger&)>& arguments = {})
    {
        logger->FunctionMutexLock();
        logger->printTrace("status = ");
        logger->Trace__FunctionOpen(name);
        if (arguments)
            arguments(*logger);
        logger->Trace__FunctionClose();
        logger->FunctionMutexUnlock();
    }
};

// Sets or clears an environment variable for a scope and restores it after.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = std::make_unique<std::string>(old);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::unique_ptr<std::string> m_old;
};
} // namespace tracetest
