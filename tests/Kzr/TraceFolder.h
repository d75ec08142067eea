/*
 * Makes a fresh temporary directory, directs the engine's tracing into it with two parameter calls
 * on a null context, and undoes both in the destructor. The constructor and Stop share that one
 * tracing switch, so a second live instance would redirect the first one's trace. The readers work
 * straight from the files on disk and keep nothing between calls. PagesOf and ReadFile are static,
 * so they also serve folders this object did not make.
 */
#pragma once

// A trace running in a folder of its own, switched on through the context
// parameters as a host does and switched off again when it goes; the page text
// is read back on demand.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include <Kaltor.h>

class TraceFolder
{
public:
    TraceFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kzrrecord-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so it needs the string's own
        // writable buffer.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
        // The path is set before tracing is enabled, so the trace starts in this folder.
        kzrContextSetParameterByKeyString(nullptr, KZR_CONTEXT_TRACING_PATH, m_path.c_str());
        kzrContextSetParameterByKey1u(nullptr, KZR_CONTEXT_TRACING_ENABLED, 1);
    }
    ~TraceFolder()
    {
        // Tracing ends before its folder is removed. The error_code overload reports a failed
        // removal without throwing out of the destructor.
        Stop();
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TraceFolder(const TraceFolder&) = delete;
    TraceFolder& operator=(const TraceFolder&) = delete;

    void Stop() { kzrContextSetParameterByKey1u(nullptr, KZR_CONTEXT_TRACING_ENABLED, 0); }

    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Every page of the trace in `folder`, in page order.
    static std::string PagesOf(const std::filesystem::path& folder)
    {
        // Numeric keys put page 10 after page 2, which sorting by name would not.
        std::map<long, std::filesystem::path> pages;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            const std::string prefix = "kzrTrace_play", suffix = ".cpp";
            // The strict size test demands at least one character between prefix and suffix, so
            // std::stol never gets an empty string. "kzrTrace_play12.cpp" has 19 characters, and
            // cutting 13 and 4 leaves "12".
            if (name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
                if (number.find_first_not_of("0123456789") == std::string::npos)
                    pages[std::stol(number)] = entry.path();
            }
        }
        std::string text;
        for (const auto& page : pages)
            text += ReadFile(page.second);
        return text;
    }
    std::string Pages() const { return PagesOf(m_path); }
    std::string Variables() const { return ReadFile(m_path / "kzrTrace_variables.h"); }
    const std::filesystem::path& Path() const { return m_path; }
    uint64_t DataFileSize() const
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(m_path / "kzrTrace_data.bin", error);
        // A missing file and an empty one both give 0.
        return error ? 0 : size;
    }

private:
    std::filesystem::path m_path;
};
