#pragma once

// The file through which a fuzz target hands each input to a reader that
// takes a path: in a folder of the process's own under the working folder
// (fuzz/run.sh runs the targets in its build folder), removed when the
// process ends normally; a run stopped by a finding leaves it there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

class FuzzInputFile
{
public:
    explicit FuzzInputFile(const std::string& name)
    {
        char pattern[] = "kzr_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        m_folder = pattern;
        m_path = m_folder + "/" + name;
    }
    ~FuzzInputFile()
    {
        std::remove(m_path.c_str());
        rmdir(m_folder.c_str());
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    const std::string& Folder() const { return m_folder; }
    const std::string& Path() const { return m_path; }

    // Replaces the file's contents with the input.
    void Write(const uint8_t* data, size_t size) const
    {
        std::FILE* out = std::fopen(m_path.c_str(), "wb");
        if (out == nullptr)
            std::abort();
        const bool written = std::fwrite(data, 1, size, out) == size;
        if (std::fclose(out) != 0 || !written)
            std::abort();
    }

private:
    std::string m_folder;
    std::string m_path;
};
