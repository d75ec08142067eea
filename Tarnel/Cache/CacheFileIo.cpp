#include "Cache/CacheFileIo.h"

#include <cerrno>
#include <fcntl.h>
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

bool writeFile(const char* path, const void* data, uint64_t size)
{
    bool ok = false;
    {
        FileHandle fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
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
    if (!ok)
    {
        const int saved = errno;
        ::unlink(path);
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

int openRead(const char* path, bool direct)
{
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    if (direct)
    {
        const int fd = ::open(path, flags | O_DIRECT);
        if (fd >= 0 || errno != EINVAL) return fd;
    }
    return ::open(path, flags);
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
