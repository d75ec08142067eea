#pragma once

// The POSIX calls behind the cache files. Every open refuses to follow a
// symbolic link in the last path component and closes on exec; every read and
// write is retried on interruption and checked. A cache folder is used only
// when it belongs to this user and no one else may write to it; a file is
// written under a fresh name of its own and renamed into place, and a file
// that another user owns is never read.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace Tarnel::CacheFileIo
{
// Creates path as a folder (mode 0700) when it does not exist. True when it
// then is a folder of this user that neither group nor others may write to;
// otherwise false with errno set (EPERM for a folder that is not private,
// ENOTDIR for something else).
bool preparePrivateFolder(const char* path);

// Writes size bytes to a new file (mode 0600) made next to path under a
// unique name, then renames it to path, replacing whatever path was. On
// failure nothing is left behind and errno describes the failure.
bool writeFile(const char* path, const void* data, uint64_t size);

// Reads up to size bytes at pos; fewer only at the end of the file. Returns
// the byte count, or -1 with errno set.
ssize_t readAt(int fd, void* dst, size_t size, uint64_t pos);

// Opens path read-only; with direct set, bypassing the page cache. A file
// system that refuses direct I/O gets a plain open instead. Anything but a
// regular file of this user is refused (-1, errno EPERM).
int openRead(const char* path, bool direct);

// Reads one line of a cache file into dst: direct I/O first, and plain reads
// when the file system or the alignment of dst refuse it. Returns the byte
// count, or -1 with errno set.
ssize_t readLine(const char* path, void* dst, size_t size, uint64_t pos, bool direct);

// The length of an open file, or -1.
int64_t fileSize(int fd);

// Closes fd on scope exit.
class FileHandle
{
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes now; false when the close reports an error (such as a delayed
    // write failure).
    bool close();

private:
    int m_fd;
};
} // namespace Tarnel::CacheFileIo
