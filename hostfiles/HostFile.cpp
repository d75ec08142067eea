/*
 * Opens host paths as descriptors and judges the opened file, not the path, so a path that changes
 * in between cannot swap in another file. HostFile owns its descriptor until Release() or
 * ReleaseToStream() hands it over, with -1 meaning closed. CreateHostFile() returns a stream that
 * the caller must close.
 */
#include "HostFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

HostFile::HostFile(const char* path, uint64_t maxBytes)
{
    if (path == nullptr || path[0] == '\0')
        return;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return;
    }
    // Reads of a regular file never wait; the flag only mattered for the open.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Set only after all checks, so the early returns leave the object closed.
    m_fd = fd;
    m_size = static_cast<uint64_t>(info.st_size);
}

HostFile::~HostFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int HostFile::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

std::FILE* HostFile::ReleaseToStream()
{
    if (m_fd < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(m_fd, "rb");
    if (stream == nullptr)
        ::close(m_fd);
    // Reset in both cases: the stream now owns the descriptor, or it has just been closed.
    m_fd = -1;
    return stream;
}

bool HostFile::ReadAll(std::string& bytes)
{
    bytes.clear();
    if (m_fd < 0)
        return false;
    bytes.resize(static_cast<size_t>(m_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(m_fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        // A short read just continues the loop, but 0 before the end means the file has shrunk
        // since it was opened.
        if (count <= 0) {
            bytes.clear();
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

bool ReadHostFile(const char* path, std::string& bytes, uint64_t maxBytes)
{
    HostFile file(path, maxBytes);
    return file.ReadAll(bytes);
}

std::FILE* CreateHostFile(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // Emptied only once it is known to be a regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* stream = ::fdopen(fd, "wb");
    // A failed fdopen does not take the descriptor, so it must be closed here.
    if (stream == nullptr)
        ::close(fd);
    return stream;
}
