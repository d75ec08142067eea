#include "Library.h"

#include <dlfcn.h>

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
    m_handle = dlopen(path, RTLD_LAZY);
    return m_handle != nullptr;
}

void* Library::GetEntryPoint(const char* name) const
{
    if (!m_handle || !name)
        return nullptr;
    return dlsym(m_handle, name);
}
