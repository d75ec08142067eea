// libFuzzer target: the kernel binary cache reading arbitrary files. Each
// input becomes the cache file of one kernel in a home folder of the
// process's own; it is loaded for the device count its first word claims
// (so that the lengths and bytes are read too). A set that loads must
// describe the file exactly, and must store and load back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "FuzzInputFile.h"
#include "common/LogStream.h"
#include "engine/KernelsCache.h"

namespace {

class FuzzHome
{
public:
    FuzzHome()
        : m_file("home")
    {
        m_home = std::filesystem::absolute(m_file.Folder());
        ::setenv("HOME", m_home.c_str(), 1);
        QND::LogStream::SetEnabled(false);
        m_cacheFile = QND::KernelsCache::GetKernelsDir() / QND::KernelsCache::GetFilename("Fuzz", 1);
    }
    ~FuzzHome() { std::filesystem::remove_all(m_home / ".qnd"); }

    void Write(const uint8_t* data, size_t size) const
    {
        std::FILE* out = std::fopen(m_cacheFile.c_str(), "wb");
        if (out == nullptr)
            std::abort();
        const bool written = std::fwrite(data, 1, size, out) == size;
        if (std::fclose(out) != 0 || !written)
            std::abort();
    }

private:
    FuzzInputFile m_file;
    std::filesystem::path m_home;
    std::filesystem::path m_cacheFile;
};

uint64_t Word(const uint8_t* data)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | data[i];
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzHome home;
    home.Write(data, size);
    const uint64_t devices = size >= 8 ? Word(data) : 1;
    bool corrupt = false;
    const QND::Binaries set = QND::KernelsCache::Load("Fuzz", 1, devices, corrupt);
    // A set loaded is never reported as damage.
    if (set.Count() != 0 && corrupt)
        std::abort();
    if (set.Count() == 0)
        return 0;
    // Loaded: the file is exactly the count, the lengths and the bytes.
    uint64_t total = 8 + 8 * set.Count();
    const auto addresses = set.GetAddresses();
    for (uint64_t i = 0; i < set.Count(); ++i) {
        if (Word(data + 8 + 8 * i) != set.GetLength(i))
            std::abort();
        if (set.GetLength(i) != 0 && std::memcmp(addresses[i], data + total, set.GetLength(i)) != 0)
            std::abort();
        total += set.GetLength(i);
    }
    if (total != size)
        std::abort();
    QND::KernelsCache::Store("Fuzz", 2, set);
    const QND::Binaries again = QND::KernelsCache::Load("Fuzz", 2, devices);
    if (again.Count() != set.Count())
        std::abort();
    const auto copies = again.GetAddresses();
    for (uint64_t i = 0; i < set.Count(); ++i)
        if (again.GetLength(i) != set.GetLength(i) ||
            (set.GetLength(i) != 0 && std::memcmp(copies[i], addresses[i], set.GetLength(i)) != 0))
            std::abort();
    return 0;
}
