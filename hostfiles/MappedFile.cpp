/*
 * Maps a file for the object's lifetime; a failed open or map leaves it not open.
 */
#include "MappedFile.h"

#include <sys/mman.h>

#include "HostFile.h"

MappedFile::MappedFile(const std::string& path)
{
    const HostFile file(path);
    if (!file.IsOpen())
        return;
    // mmap rejects length zero, so an empty file opens with null data.
    if (file.Size() == 0) {
        m_open = true;
        return;
    }
    // The mapping outlives the local descriptor.
    void* map = ::mmap(nullptr, static_cast<size_t>(file.Size()), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                       file.Descriptor(), 0);
    if (map != MAP_FAILED) {
        m_data = static_cast<const unsigned char*>(map);
        m_size = static_cast<size_t>(file.Size());
        m_open = true;
    }
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(const_cast<unsigned char*>(m_data), m_size);
}
