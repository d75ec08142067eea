#pragma once

// TarnelNext::CacheIo: the build cache, which keeps results of scene
// compilation that depend only on their inputs (mesh acceleration
// structures, processed textures) on disk between runs. A user names a file
// by a 32-bit xxHash of the inputs (getFileName), asks load for it and, on a
// miss, computes the result and hands it to store, which compresses it with
// LZ4 and writes it once.
//
// Files lie in the custom location when one is set, else in the default
// location followed by the revision folder (BuildInfo.h). A file holds the
// 4-byte length of its payload (host byte order) followed by one LZ4 block
// of the payload. The payload is the caller's data and its extra block,
// then the file's own name and its 4-byte length, so that a file that is
// not the one asked for (renamed, copied, or another build's) misses. A file is written under a temporary name and renamed
// into place, so that no reader sees it half-written.
//
// load and store may run on several threads at once; a store claims its
// path, so a second store of the same name returns at once and a load of a
// name being stored waits until the store has ended. The setters are called
// between updates, from one thread.
#include "Common/SpinFlag.h"

#include <Base/Array.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_set>

namespace TarnelNext
{
class CacheIo
{
public:
    // A byte collector: the input of a hash, or a loaded payload that its
    // user reads from readPos on.
    class DataMash
    {
    public:
        // Appends the raw bytes of the value.
        template <typename T>
        void pushback(const T& value)
        {
            static_assert(std::is_trivially_copyable_v<T>);
            append(&value, sizeof(T));
        }
        void append(const void* data, uint64_t size);
        // XXH32 of the bytes, seed 0.
        uint32_t getHash() const;

        uint32_t m_readPos = 0;
        Tarnel::Array<unsigned char> m_bytes;
    };

    static constexpr const char* kExtension = ".zq.bin";

    CacheIo() = default;
    CacheIo(const CacheIo&) = delete;
    CacheIo& operator=(const CacheIo&) = delete;

    // The default location (null counts as empty) with a final slash added
    // unless it is empty or ends in a slash or a backslash. When it changes,
    // "<location><revision>" is created with mode 0700 (parents are not).
    void setDefaultCacheLocation(const char* dir);
    // The custom location, with the same slash rule; empty switches back to
    // the default location. No folder is created.
    void setCustomCacheLocation(const char* dir);
    // The folder of the cache files, ending in a separator (or empty).
    std::string getDirectory() const;

    // XXH32 of the file's bytes, XORed with XXH32 of the extra block when
    // there is one; 0 when the file cannot be read.
    static uint32_t computeHash(const char* path, const void* extra, uint64_t extraLen);
    // name = prefix (when not null; else name keeps its text) + the hash in
    // lower-case hex + suffix (when not null) + ".zq.bin".
    static void getFileName(std::string& name, uint32_t hash, const char* prefix, const char* suffix);
    // The same with hash = XXH32(data) XOR XXH32(extra) (extra when given).
    static void getFileName(std::string& name, const void* data, uint64_t len, const void* extra, uint64_t extraLen,
                            const char* prefix, const char* suffix);

    // The payload stored under name (the data and the extra block, as
    // stored) into out. False on a miss: no file, not a regular file, or a
    // file that is truncated, damaged, too large for its bytes or stored
    // under another name (the last three log an Error).
    bool load(const std::string& name, Tarnel::Array<unsigned char>& out);
    bool load(const std::string& name, DataMash& mash);
    // Writes data followed by extra (when not null) under name, unless the
    // file exists or another store is writing it (both true). False when
    // the payload is empty or too large, or the file cannot be written.
    bool store(const std::string& name, const void* data, uint64_t len, const void* extra, uint64_t extraLen);

private:
    bool claim(const std::string& path);
    void release(const std::string& path);
    bool isInProgress(const std::string& path);
    bool writeFile(const std::string& path, const std::string& name, const void* data, uint64_t len,
                   const void* extra, uint64_t extraLen, uint64_t& compressedSize);

    std::string m_defaultLocation;
    std::string m_customLocation;
    SpinFlag m_inProgressLock;
    std::unordered_set<std::string> m_inProgress;
};
} // namespace TarnelNext
