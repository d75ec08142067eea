#pragma once

// A shared library opened by path for the length of a test, with typed
// symbol lookup: how the tests meet the built libraries as a host does.
#include <dlfcn.h>

namespace tarneltest
{
class LoadedLibrary
{
public:
    explicit LoadedLibrary(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    explicit operator bool() const { return m_handle != nullptr; }
    template <class F>
    F get(const char* name) const
    {
        return reinterpret_cast<F>(dlsym(m_handle, name));
    }

private:
    void* m_handle;
};
} // namespace tarneltest

// A local of the entry's own name, resolved in the library `core` (a
// LoadedLibrary); the test stops when the library lacks it.
#define HOST_ENTRY(name)                                  \
    const auto name = core.get<decltype(&::name)>(#name); \
    ASSERT_NE(name, nullptr) << #name
