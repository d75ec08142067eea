/*
 * Maps a regular file read-only for the lifetime of the object; a failure shows as an object that
 * is not open, not as an exception.
 */
#include "MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MappedFile::MappedFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (info.st_size == 0) {
            // mmap refuses a length of 0, so an empty file counts as open with no data and no
            // mapping.
            m_open = true;
        } else {
            void* map = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (map != MAP_FAILED) {
                m_data = static_cast<const unsigned char*>(map);
                m_size = static_cast<size_t>(info.st_size);
                m_open = true;
            }
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile()
{
    // m_data is set only after a successful mapping, which outlives the closed descriptor and ends
    // here.
    if (m_data)
        ::munmap(const_cast<unsigned char*>(m_data), m_size);
}
