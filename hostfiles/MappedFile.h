#pragma once

#include <cstddef>
#include <string>

// A whole regular file, opened as HostFile opens host paths, mapped
// read-only, so that a reader sees every byte of it once without copying it
// to the heap. An empty file maps to no bytes.
class MappedFile
{
public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // True when the file was opened and mapped (or is empty).
    bool IsOpen() const { return m_open; }
    const unsigned char* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
    bool m_open = false;
};
