#include "Library.h"

#include <dlfcn.h>

#include <cstring>

#include "HostFile.h"

Library::~Library()
{
    if (m_handle)
        dlclose(m_handle);
}

bool Library::LoadFile(const char* path)
{
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
    if (!path)
        return false;
    // A path the loader opens as it is must name a regular file: dlopen
    // itself would wait forever on a FIFO and read a device without end.
    // A bare name is searched for by the loader.
    if (std::strchr(path, '/') && !HostFile(path).IsOpen())
        return false;
    m_handle = dlopen(path, RTLD_LAZY);
    return m_handle != nullptr;
}

void* Library::GetEntryPoint(const char* name) const
{
    if (!m_handle || !name)
        return nullptr;
    return dlsym(m_handle, name);
}
