#include "Cache/CacheFileIo.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarnel::CacheFileIo
{
FileHandle::~FileHandle()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool FileHandle::close()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
}

bool preparePrivateFolder(const char* path)
{
    if (::mkdir(path, 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    if (!S_ISDIR(st.st_mode))
    {
        errno = ENOTDIR;
        return false;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        errno = EPERM;
        return false;
    }
    return true;
}

bool writeFile(const char* path, const void* data, uint64_t size)
{
    // mkostemp creates the name exclusively (O_EXCL) with mode 0600, so no
    // file another user prepared is ever opened for writing.
    std::string temporary = std::string(path) + ".XXXXXX";
    bool ok = false;
    {
        FileHandle fd(::mkostemp(temporary.data(), O_CLOEXEC));
        if (!fd.isOpen()) return false;
        const auto* p = static_cast<const uint8_t*>(data);
        uint64_t left = size;
        while (left > 0)
        {
            const ssize_t n = ::write(fd.get(), p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
            {
                if (n == 0) errno = EIO;
                break;
            }
            p += n;
            left -= static_cast<uint64_t>(n);
        }
        ok = left == 0 && fd.close();
    }
    ok = ok && ::rename(temporary.c_str(), path) == 0;
    if (!ok)
    {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
    }
    return ok;
}

ssize_t readAt(int fd, void* dst, size_t size, uint64_t pos)
{
    auto* p = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break; // end of file: the last line may be short
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

namespace
{
// fd when it is a regular file of this user; otherwise closes it and gives -1
// with errno EPERM.
int ownFileOnly(int fd)
{
    if (fd < 0) return fd;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) return fd;
    ::close(fd);
    errno = EPERM;
    return -1;
}
} // namespace

int openRead(const char* path, bool direct)
{
    // O_NONBLOCK: opening a FIFO someone put in place must not wait for a
    // writer; it only matters for such files, which are refused anyway.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    if (direct)
    {
        const int fd = ::open(path, flags | O_DIRECT);
        if (fd >= 0 || errno != EINVAL) return ownFileOnly(fd);
    }
    return ownFileOnly(::open(path, flags));
}

ssize_t readLine(const char* path, void* dst, size_t size, uint64_t pos, bool direct)
{
    {
        FileHandle fd(openRead(path, direct));
        if (!fd.isOpen()) return -1;
        const ssize_t n = readAt(fd.get(), dst, size, pos);
        if (n >= 0 || !direct || errno != EINVAL) return n;
    }
    // Direct I/O refused this buffer, position or length: read plainly.
    FileHandle fd(openRead(path, false));
    if (!fd.isOpen()) return -1;
    return readAt(fd.get(), dst, size, pos);
}

int64_t fileSize(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}
} // namespace Tarnel::CacheFileIo
