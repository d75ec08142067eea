#include "kvn/Clew.h"

#include "kvn/ClStatusNames.h"

#include <cstdlib>
#include <dlfcn.h>

#define KVN_CLEW_ENTRY(name, required) decltype(&::cl##name) __clew##name = nullptr;
#include "kvn/ClewEntries.h"
#undef KVN_CLEW_ENTRY

namespace
{
void* s_library = nullptr;
bool s_exitHookRegistered = false;

constexpr const char* kLibraryNames[] = {"libOpenCL.so", "libOpenCL.so.0", "libOpenCL.so.1", "libOpenCL.so.2"};

void atExitHook() { clewExit_tarnel(); }

void resolveEntries()
{
    // Missing entries are stored as null: loading still succeeds.
#define KVN_CLEW_ENTRY(name, required)                                                                                 \
    __clew##name = reinterpret_cast<decltype(__clew##name)>(dlsym(s_library, "cl" #name));
#include "kvn/ClewEntries.h"
#undef KVN_CLEW_ENTRY
}

int loadLibrary(const char* const* names, int n)
{
    if (s_library) return 0;
    // RTLD_NODELETE: closing gives up our handle but leaves the library
    // mapped. OpenCL loaders and drivers are not made to be unmapped (driver
    // threads and their state outlive the handle), and a later load then
    // finds the same instance instead of initialising a second one.
    for (int i = 0; i < n && !s_library; ++i) s_library = dlopen(names[i], RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!s_library) return -1;
    // One hook serves every later load: it closes whatever is open at exit.
    if (!s_exitHookRegistered)
    {
        if (std::atexit(atExitHook) != 0)
        {
            dlclose(s_library);
            s_library = nullptr;
            return -2;
        }
        s_exitHookRegistered = true;
    }
    resolveEntries();
    return 0;
}

} // namespace

int clewInit_tarnel() { return loadLibrary(kLibraryNames, 4); }

int clewExit_tarnel()
{
    if (!s_library) return 0;
    const int result = dlclose(s_library);
    s_library = nullptr;
    return result;
}

const char* clewErrorString_tarnel(cl_int error)
{
    if (error == -1001) return "CL_PLATFORM_NOT_FOUND_KHR";
    // The OpenCL 1.2 codes only: the two 2.0 codes past -68 have no name here.
    if (error > 0 || error < -68) return "Unknown OpenCL error";
    const char* name = kvn::clStatusName(error);
    return name ? name : "";
}

namespace kvn::clew
{
bool isLoaded() { return s_library != nullptr; }

bool hasRequiredEntries()
{
    bool ok = s_library != nullptr;
#define KVN_CLEW_ENTRY(name, required) ok = ok && (!(required) || __clew##name != nullptr);
#include "kvn/ClewEntries.h"
#undef KVN_CLEW_ENTRY
    return ok;
}

int loadFirstOf(const char* const* names, int n)
{
    if (s_library) return -1;
    for (int i = 0; i < n; ++i)
    {
        if (loadLibrary(names + i, 1) == 0) return i;
    }
    return -1;
}
} // namespace kvn::clew
