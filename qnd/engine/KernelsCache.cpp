/*
 * Keeps compiled programs in files of the user's cache folder and reads them back. Load and Store
 * both go through UsableDir, which makes and checks the folder on every call, so a change of its
 * permissions is noticed while the process runs. Load opens the file, checks the open descriptor
 * and lets ReadSet compare the declared lengths with the file size before it reads any entry.
 * Store lets WriteSet fill a temporary file, which Commit renames over the target. Failures in
 * either direction end as a warning and an empty set or an unchanged file.
 */
#include "engine/KernelsCache.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/LogStream.h"

namespace fs = std::filesystem;

namespace QND {

namespace {

const char* const Home = "HOME";

constexpr size_t kWordBytes = 8;

template <class... T>
void Warn(const T&... parts)
{
    if (!LogStream::IsEnabled())
        return;
    LogStream line(LogLevel::Warn);
    (line << ... << parts);
}

// Starts at the highest byte, so the result does not depend on the byte order of the host: bytes
// 2, 1 and six zeros give 1, then 1 * 256 + 2 = 258.
uint64_t ReadWord(const unsigned char* bytes)
{
    uint64_t value = 0;
    for (size_t i = kWordBytes; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

void WriteWord(unsigned char* bytes, uint64_t value)
{
    for (size_t i = 0; i < kWordBytes; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Mine and writable by nobody else.
bool IsPrivate(const struct stat& status)
{
    // Only write permission counts: modes 0755 and 0644 pass, 0775 and 0666 do not.
    return status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The cache folder and the .qnd folder above it are directories private to
// this user.
bool IsPrivateFolder(const fs::path& dir)
{
    for (const fs::path& folder : {dir, dir.parent_path()}) {
        struct stat status{};
        if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || !IsPrivate(status)) {
            Warn("Kernel cache folder ", folder, " is not used: not a folder of this user, or writable by others");
            return false;
        }
    }
    return true;
}

// A file name that stays inside the cache folder.
bool IsFileName(const std::string& kernel)
{
    // A zero byte would end the C string given to open early, so different kernel names could
    // reach one file. The name ".." needs no test, since the suffix from GetFilename makes it an
    // ordinary file name.
    return kernel.find('/') == std::string::npos && kernel.find('\0') == std::string::npos;
}

// The cache folder, made and checked, or an empty path when there is none
// to use (warned about).
fs::path UsableDir()
{
    try {
        const fs::path& dir = KernelsCache::GetKernelsDir();
        if (dir.empty() || !IsPrivateFolder(dir))
            return {};
        return dir;
    } catch (const fs::filesystem_error& error) {
        // KernelsDirPath names the folder without trying to make it, so the call that has just
        // failed is not repeated here.
        Warn("Kernel cache folder ", Details::KernelsDirPath(), " is not used: ", error.what());
        return {};
    }
}

// Sole owner of a descriptor, which may be negative after a failed open. Copying is off because
// two owners would close the same number twice.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }
    // Closes now; false when the close reports an error.
    bool Close()
    {
        const int fd = m_fd;
        // Cleared before the close, even one that fails, so the destructor cannot close a number
        // that another thread may have been given since.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Reads exactly count bytes, since one read may return fewer. An interrupted call is repeated; the
// end of the file before count is reached is a failure.
bool ReadAll(int fd, unsigned char* bytes, uint64_t count)
{
    while (count > 0) {
        const ssize_t got = ::read(fd, bytes, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= static_cast<uint64_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* bytes, uint64_t count)
{
    while (count > 0) {
        const ssize_t put = ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure too, otherwise the loop could run forever.
        if (put <= 0)
            return false;
        bytes += put;
        count -= static_cast<uint64_t>(put);
    }
    return true;
}

// The file's set, or an empty one with the reason why it is not usable.
Binaries ReadSet(int fd, uint64_t file_size, uint64_t num_devices, const char*& reason)
{
    // The default reason, so every return below that sets no other one reports a short file.
    reason = "truncated";
    if (file_size < kWordBytes)
        return Binaries();
    if (file_size > KernelsCache::kMaxFileBytes) {
        reason = "too large";
        return Binaries();
    }
    unsigned char word[kWordBytes];
    if (!ReadAll(fd, word, kWordBytes))
        return Binaries();
    const uint64_t count = ReadWord(word);
    // Checked before the count is used in a size: with at most 4096 entries the length table stays
    // within 32768 bytes.
    if (count != num_devices || count > KernelsCache::kMaxEntries) {
        reason = "made for another number of devices";
        return Binaries();
    }
    const uint64_t header = kWordBytes + kWordBytes * count;
    if (file_size < header)
        return Binaries();
    std::vector<unsigned char> lengths(kWordBytes * count);
    if (!ReadAll(fd, lengths.data(), lengths.size()))
        return Binaries();
    Binaries set(count);
    // Each length is at most the file size (2^30), so the sum cannot wrap.
    uint64_t total = header;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t length = ReadWord(lengths.data() + kWordBytes * i);
        // total never exceeds file_size, so the subtraction cannot wrap. With two entries of 5 and
        // 3 bytes the header takes 24 bytes and total goes 24, 29, 32; in a file of 31 bytes the
        // second entry fails, as 3 > 31 - 29.
        if (length > file_size - total) {
            reason = "shorter than its lengths";
            return Binaries();
        }
        total += length;
        set.SetLength(i, length);
    }
    if (total != file_size) {
        reason = "longer than its lengths";
        return Binaries();
    }
    const std::vector<unsigned char*> addresses = set.GetAddresses();
    for (uint64_t i = 0; i < count; ++i)
        if (!ReadAll(fd, addresses[i], set.GetLength(i)))
            return Binaries();
    reason = nullptr;
    return set;
}

// A file of its own beside the target, removed unless it was renamed over
// the target.
class TemporaryFile
{
public:
    // mkostemp replaces the six X in m_path with the name it chose and creates the file with mode
    // 0600, which IsPrivate accepts later. Being in the target's folder, the file can be renamed
    // without a copy between file systems.
    explicit TemporaryFile(const fs::path& target)
        : m_path(target.native() + ".XXXXXX")
        , m_fd(::mkostemp(m_path.data(), O_CLOEXEC))
    {
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (!m_renamed && m_fd.Get() >= 0)
            ::unlink(m_path.c_str());
    }

    int Fd() const { return m_fd.Get(); }

    // Closes it, checks that it holds `size` bytes and renames it over
    // `target`.
    bool Commit(uint64_t size, const fs::path& target)
    {
        struct stat status{};
        // The close comes before the rename because it may report a late write error, and the old
        // file must still be in place then.
        if (::fstat(m_fd.Get(), &status) != 0 || uint64_t(status.st_size) != size || !m_fd.Close())
            return false;
        m_renamed = ::rename(m_path.c_str(), target.c_str()) == 0;
        return m_renamed;
    }

private:
    // Must stay declared before m_fd, whose initializer lets mkostemp write into this string.
    std::string m_path;
    FileDescriptor m_fd;
    bool m_renamed = false;
};

bool WriteSet(const fs::path& path, const Binaries& binaries)
{
    const uint64_t count = binaries.Count();
    // Word 0 holds the count and word i + 1 the length of entry i, so entries of 5 and 3 bytes
    // give the words 2, 5, 3 and a file size of 32.
    std::vector<unsigned char> header(kWordBytes + kWordBytes * count);
    WriteWord(header.data(), count);
    uint64_t size = header.size();
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t length = binaries.GetLength(i);
        if (length > std::numeric_limits<uint64_t>::max() - size)
            return false;
        size += length;
        WriteWord(header.data() + kWordBytes * (i + 1), length);
    }
    TemporaryFile file(path);
    if (file.Fd() < 0 || !WriteAll(file.Fd(), header.data(), header.size()))
        return false;
    const std::vector<unsigned char*> addresses = binaries.GetAddresses();
    for (uint64_t i = 0; i < count; ++i)
        if (!WriteAll(file.Fd(), addresses[i], binaries.GetLength(i)))
            return false;
    return file.Commit(size, path);
}

} // namespace

namespace Details {

fs::path KernelsCacheHome(const char* home)
{
    // A relative HOME is passed over, as it would move the cache with the working directory.
    if (home && *home && fs::path(home).is_absolute())
        return home;
    long buffer_size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(buffer_size > 0 ? size_t(buffer_size) : 16384);
    struct passwd entry{};
    struct passwd* found = nullptr;
    // The buffer doubles while the entry does not fit, up to 1 MiB: from 16384 bytes that is six
    // doublings. The effective user is asked for, the same one that IsPrivate compares with.
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && fs::path(found->pw_dir).is_absolute())
        return found->pw_dir;
    return {};
}

const fs::path& KernelsDirPath()
{
    // Initialized once even when several threads come first together; the warning about a missing
    // home folder therefore appears once, and later changes of HOME have no effect.
    static const fs::path dir = [] {
        const fs::path home = KernelsCacheHome(std::getenv(Home));
        if (home.empty()) {
            Warn("No home folder: compiled kernels are not cached");
            return fs::path();
        }
        return home / ".qnd" / "kernels";
    }();
    return dir;
}

} // namespace Details

std::string KernelsCache::GetFilename(const std::string& kernel, uint64_t key)
{
    char suffix[32];
    // The key is padded to 16 digits, so the suffix has 21 characters and fits the buffer with its
    // ending zero.
    std::snprintf(suffix, sizeof suffix, "-%016llX.bin", static_cast<unsigned long long>(key));
    return kernel + suffix;
}

const fs::path& KernelsCache::GetKernelsDir()
{
    const fs::path& dir = Details::KernelsDirPath();
    if (!dir.empty())
        CreateDirectoryRecursively(dir);
    return dir;
}

void KernelsCache::CreateDirectoryRecursively(const fs::path& p)
{
    if (fs::exists(p))
        return;
    if (p == p.root_path() || !p.has_parent_path())
        return;
    // Parents come first: with only the home folder present, the recursion stops there, then makes
    // .qnd and last kernels. The mode is given to mkdir itself, so a new folder is never open to
    // others, whatever the umask.
    CreateDirectoryRecursively(p.parent_path());
    if (::mkdir(p.c_str(), 0700) == 0)
        return;
    // Saved at once, because is_directory may change errno. A plain file of that name also gives
    // EEXIST and ends in the exception.
    const int error = errno;
    // Another thread or process made it meanwhile.
    if (error == EEXIST && fs::is_directory(p))
        return;
    throw fs::filesystem_error("cannot create directory", p, std::error_code(error, std::system_category()));
}

Binaries KernelsCache::Load(const std::string& kernel, uint64_t key, uint64_t num_devices)
{
    bool corrupt = false;
    return Load(kernel, key, num_devices, corrupt);
}

Binaries KernelsCache::Load(const std::string& kernel, uint64_t key, uint64_t num_devices, bool& corrupt)
{
    corrupt = false;
    if (!IsFileName(kernel))
        return Binaries();
    const fs::path dir = UsableDir();
    if (dir.empty())
        return Binaries();
    const fs::path path = dir / GetFilename(kernel, key);
    // O_NOFOLLOW refuses a symbolic link as the file itself, and O_NONBLOCK keeps the open from
    // waiting on a named pipe. The checks below use the descriptor, so they judge the very file
    // that is read.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.Get() < 0) {
        // An absent file is the ordinary miss and stays silent.
        if (errno != ENOENT)
            Warn("Kernel cache file ", path, " is not used: ", std::strerror(errno));
        return Binaries();
    }
    struct stat status{};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || !IsPrivate(status)) {
        Warn("Kernel cache file ", path, " is not used: not a file of this user, or writable by others");
        return Binaries();
    }
    const char* reason = nullptr;
    Binaries set = ReadSet(file.Get(), uint64_t(status.st_size), num_devices, reason);
    if (reason) {
        corrupt = true;
        Warn("Kernel cache file ", path, " is not used: ", reason);
    }
    return set;
}

void KernelsCache::Store(const std::string& kernel, uint64_t key, const Binaries& binaries)
{
    const fs::path path = Details::KernelsDirPath() / GetFilename(kernel, key);
    // The order matters: without a home folder the path is relative, and the test of UsableDir
    // stops it before WriteSet.
    if (!IsFileName(kernel) || UsableDir().empty() || !WriteSet(path, binaries))
        Warn("Unable to write kernel cache ", path);
}

} // namespace QND
