#pragma once

// A shared library opened by path for the tests that act as a host, closed
// when the object goes.
#include <dlfcn.h>

namespace tarneltest
{
class SharedLibrary
{
public:
    explicit SharedLibrary(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~SharedLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    explicit operator bool() const { return m_handle != nullptr; }
    // The entry of that name, or null.
    template <class F>
    F get(const char* name) const
    {
        return reinterpret_cast<F>(dlsym(m_handle, name));
    }

private:
    void* m_handle;
};
} // namespace tarneltest
