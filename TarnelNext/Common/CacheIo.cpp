#include "Common/CacheIo.h"

#include "Common/BuildInfo.h"
#include "Common/LogWriter.h"

#include <lz4.h>
#include <xxhash.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TarnelNext
{
namespace
{
// The largest payload one LZ4 block holds.
constexpr uint64_t kMaxPayload = LZ4_MAX_INPUT_SIZE;
// LZ4 expands at most 255-fold (plus a few bytes of the last sequence).
constexpr uint64_t kMaxExpansion = 255;

// A file descriptor closed on scope exit.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens a regular file for reading; anything else (no file, a folder, a FIFO
// or a device) gives -1 without blocking.
int openRegular(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly size bytes; false on an error or an early end.
bool readAll(int fd, void* out, uint64_t size)
{
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0)
    {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, uint64_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

// With a final slash unless empty or ending in a slash or a backslash.
std::string withSeparator(const char* dir)
{
    std::string s = dir ? dir : "";
    if (!s.empty() && s.back() != '/' && s.back() != '\\') s += '/';
    return s;
}

uint32_t hashOf(const void* data, uint64_t len, const void* extra, uint64_t extraLen)
{
    uint32_t h = XXH32(data, len, 0);
    if (extra && extraLen) h ^= XXH32(extra, extraLen, 0);
    return h;
}

// A temporary name beside path, unique within the process and, through
// the process id, among processes sharing the folder.
std::string temporaryPath(const std::string& path)
{
    static std::atomic<uint64_t> s_serial{0};
    return path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(s_serial.fetch_add(1));
}
} // namespace

void CacheIo::DataMash::append(const void* data, uint64_t size)
{
    const uint64_t at = m_bytes.getSize();
    if (size == 0) return;
    if (!m_bytes.setSize(at + size)) throw std::bad_alloc();
    std::memcpy(m_bytes.getPtr() + at, data, size);
}

uint32_t CacheIo::DataMash::getHash() const
{
    return XXH32(m_bytes.getPtr(), m_bytes.getSize(), 0);
}

void CacheIo::setDefaultCacheLocation(const char* dir)
{
    const std::string s = withSeparator(dir);
    if (s == m_defaultLocation) return;
    m_defaultLocation = s;
    // The cache may hold what other users must not read or replace: the
    // folder is the user's alone. Its result is not needed: a folder that
    // cannot be made gives misses and failed stores.
    ::mkdir((m_defaultLocation + kRevisionText + "/").c_str(), 0700);
}

void CacheIo::setCustomCacheLocation(const char* dir)
{
    m_customLocation = withSeparator(dir);
}

std::string CacheIo::getDirectory() const
{
    if (!m_customLocation.empty()) return m_customLocation;
    return m_defaultLocation + kRevisionText + "/";
}

uint32_t CacheIo::computeHash(const char* path, const void* extra, uint64_t extraLen)
{
    if (!path) return 0;
    const Fd fd(openRegular(path));
    if (fd.get() < 0) return 0;
    std::unique_ptr<XXH32_state_t, decltype(&XXH32_freeState)> state(XXH32_createState(), XXH32_freeState);
    if (!state || XXH32_reset(state.get(), 0) != XXH_OK) return 0;
    std::vector<unsigned char> chunk(1 << 20);
    for (;;)
    {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (n == 0) break;
        XXH32_update(state.get(), chunk.data(), static_cast<size_t>(n));
    }
    uint32_t h = XXH32_digest(state.get());
    if (extra && extraLen) h ^= XXH32(extra, extraLen, 0);
    return h;
}

void CacheIo::getFileName(std::string& name, uint32_t hash, const char* prefix, const char* suffix)
{
    if (prefix) name = prefix;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", hash);
    name += hex;
    if (suffix) name += suffix;
    name += kExtension;
}

void CacheIo::getFileName(std::string& name, const void* data, uint64_t len, const void* extra, uint64_t extraLen,
                          const char* prefix, const char* suffix)
{
    getFileName(name, hashOf(data, len, extra, extraLen), prefix, suffix);
}

bool CacheIo::claim(const std::string& path)
{
    std::lock_guard<SpinFlag> lock(m_inProgressLock);
    return m_inProgress.insert(path).second;
}

void CacheIo::release(const std::string& path)
{
    std::lock_guard<SpinFlag> lock(m_inProgressLock);
    m_inProgress.erase(path);
}

bool CacheIo::isInProgress(const std::string& path)
{
    std::lock_guard<SpinFlag> lock(m_inProgressLock);
    return m_inProgress.count(path) != 0;
}

bool CacheIo::load(const std::string& name, Tarnel::Array<unsigned char>& out)
{
    const std::string path = getDirectory() + name;
    const Fd fd(openRegular(path.c_str()));
    if (fd.get() < 0) return false;
    while (isInProgress(path)) sched_yield();

    LogWriter& log = LogWriter::getInstance();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t compressed = size >= 4 ? size - 4 : 0;
    // Every check of the bytes against each other fails the same way: a
    // damaged file, one cut short, or one that is not this name's.
    auto damaged = [&] {
        log.print(LOG_ERROR, "Error loading %s, %dB\n", name.c_str(), static_cast<int>(compressed));
        return false;
    };
    uint32_t length = 0;
    if (size < 4 || compressed > static_cast<uint64_t>(LZ4_compressBound(LZ4_MAX_INPUT_SIZE)) ||
        !readAll(fd.get(), &length, 4))
        return damaged();
    // The stated length must be one the block can expand to, so that a
    // hostile header cannot ask for gigabytes.
    if (length == 0 || length > kMaxPayload || length > compressed * kMaxExpansion + 16) return damaged();
    // Neither buffer is cleared first: the block is read over and the
    // payload decompressed straight into the caller's array.
    std::unique_ptr<char[]> block(new char[compressed]);
    if (!readAll(fd.get(), block.get(), compressed)) return damaged();
    if (!out.setSize(length)) throw std::bad_alloc();
    char* payload = reinterpret_cast<char*>(out.getPtr());
    const int n = LZ4_decompress_safe(block.get(), payload, static_cast<int>(compressed), static_cast<int>(length));
    // The file's own name ends the payload, followed by its length.
    uint32_t keyLength = 0;
    if (n >= 4) std::memcpy(&keyLength, payload + length - 4, 4);
    const bool sound = n >= 4 && static_cast<uint32_t>(n) == length && keyLength == name.size() &&
                       length - 4 >= keyLength &&
                       std::memcmp(payload + length - 4 - keyLength, name.data(), keyLength) == 0;
    if (!sound)
    {
        out.setSize(0);
        return damaged();
    }
    out.setSize(length - 4 - keyLength);
    log.print(LOG_IO, "%s loaded\n", name.c_str());
    return true;
}

bool CacheIo::load(const std::string& name, DataMash& mash)
{
    return load(name, mash.m_bytes);
}

bool CacheIo::writeFile(const std::string& path, const std::string& name, const void* data, uint64_t len,
                        const void* extra, uint64_t extraLen, uint64_t& compressedSize)
{
    const uint64_t userBytes = len + (extra ? extraLen : 0);
    const uint64_t total = 4 + name.size() + userBytes;
    if (userBytes == 0 || userBytes < len || total > kMaxPayload) return false;

    // data, extra, the name, the name's length.
    std::unique_ptr<char[]> payload(new char[total]);
    char* p = payload.get();
    if (len) std::memcpy(p, data, len);
    if (extra && extraLen) std::memcpy(p + len, extra, extraLen);
    const uint32_t keyLength = static_cast<uint32_t>(name.size());
    std::memcpy(p + userBytes, name.data(), name.size());
    std::memcpy(p + userBytes + name.size(), &keyLength, 4);

    const int bound = LZ4_compressBound(static_cast<int>(total));
    std::unique_ptr<char[]> block(new char[static_cast<size_t>(bound)]);
    const int n = LZ4_compress_default(payload.get(), block.get(), static_cast<int>(total), bound);
    if (n <= 0) return false;
    compressedSize = static_cast<uint64_t>(n);

    const std::string temporary = temporaryPath(path);
    const uint32_t length = static_cast<uint32_t>(total);
    bool ok;
    {
        const Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0) return false;
        ok = writeAll(fd.get(), &length, 4) && writeAll(fd.get(), block.get(), compressedSize);
    }
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool CacheIo::store(const std::string& name, const void* data, uint64_t len, const void* extra, uint64_t extraLen)
{
    const std::string path = getDirectory() + name;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return true; // cached already
    if (!claim(path)) return true;                   // another job writes it
    // The claim ends with this call, also when it fails or throws.
    struct Claim
    {
        CacheIo& m_cache;
        const std::string& m_path;
        ~Claim() { m_cache.release(m_path); }
    } claimed{*this, path};
    // A job that wrote the file between the look above and the claim has
    // released its claim by now: look again, so the file is written once.
    if (::stat(path.c_str(), &st) == 0) return true;

    uint64_t compressed = 0;
    const bool ok = writeFile(path, name, data, len, extra, extraLen, compressed);
    if (ok)
    {
        size_t writers;
        {
            std::lock_guard<SpinFlag> lock(m_inProgressLock);
            writers = m_inProgress.size();
        }
        LogWriter::getInstance().print(LOG_IO, "%s written (%dB) %d\n", name.c_str(), static_cast<int>(compressed),
                                       static_cast<int>(writers));
    }
    return ok;
}
} // namespace TarnelNext
