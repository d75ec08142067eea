#pragma once

// The on-disk cache of compiled OpenCL programs: one file per kernel name
// and 64-bit key (a hash of the source, the build options and the device
// names) in $HOME/.qnd/kernels, named "Name-%016llX.bin". A file holds, as
// unsigned 64-bit little-endian numbers, the entry count n and n byte
// lengths, then the bytes of every entry in order.
//
// Cached programs are host code on some devices, so the cache trusts only
// what is private to this user: folders are made with mode 0700, and a
// folder or file that is not the user's, or is writable by others, is not
// used (a warning, then a miss). Load checks every declared size against
// the bytes present before it allocates; Store writes a temporary file and
// renames it over the old one, so a reader sees a whole file or none. The
// cache only ever speeds builds up: its failures are misses and warnings,
// never errors of the caller.

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/Binaries.h"

namespace QND {

class KernelsCache
{
public:
    // Devices of one context that a file may describe.
    static constexpr uint64_t kMaxEntries = 4096;
    // Largest file read back.
    static constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;

    // "Softplus-000000000000001F.bin".
    static std::string GetFilename(const std::string& kernel, uint64_t key);

    // The cache folder, computed on the first call and kept for the process:
    // HOME when it is an absolute path, else the account's home folder, then
    // .qnd/kernels. Empty when neither is known: nothing is cached then.
    // Every call makes the missing folders; a folder that cannot be
    // inspected or made throws std::filesystem::filesystem_error.
    static const std::filesystem::path& GetKernelsDir();

    // Makes p and its missing parents, each with mode 0700; existing
    // folders are left as they are.
    static void CreateDirectoryRecursively(const std::filesystem::path& p);

    // The set stored for the kernel and key, or an empty set (a miss) when
    // there is none, when it is not exactly `num_devices` entries, or when
    // the file is damaged or not to be trusted.
    static Binaries Load(const std::string& kernel, uint64_t key, uint64_t num_devices);
    // The same; `corrupt` is set when a file of that name exists but does
    // not hold a whole set of `num_devices` entries (truncated, another
    // count, lengths that do not match its size), and cleared otherwise.
    static Binaries Load(const std::string& kernel, uint64_t key, uint64_t num_devices, bool& corrupt);

    // Replaces the stored set; a set that cannot be written leaves the old
    // file (if any) and logs a warning.
    static void Store(const std::string& kernel, uint64_t key, const Binaries& binaries);
};

namespace Details {

// The folder that holds .qnd: `home` (the value of HOME, possibly null)
// when it is an absolute path, else the account's home folder; empty when
// there is none.
std::filesystem::path KernelsCacheHome(const char* home);

// The cache folder as GetKernelsDir computes it, without making it.
const std::filesystem::path& KernelsDirPath();

} // namespace Details

} // namespace QND
