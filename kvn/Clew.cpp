#include "kvn/Clew.h"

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

// Names of the OpenCL 1.2 error codes 0 .. -68; -20 .. -29 are unassigned.
constexpr const char* kErrorNames[] = {
    "CL_SUCCESS",
    "CL_DEVICE_NOT_FOUND",
    "CL_DEVICE_NOT_AVAILABLE",
    "CL_COMPILER_NOT_AVAILABLE",
    "CL_MEM_OBJECT_ALLOCATION_FAILURE",
    "CL_OUT_OF_RESOURCES",
    "CL_OUT_OF_HOST_MEMORY",
    "CL_PROFILING_INFO_NOT_AVAILABLE",
    "CL_MEM_COPY_OVERLAP",
    "CL_IMAGE_FORMAT_MISMATCH",
    "CL_IMAGE_FORMAT_NOT_SUPPORTED",
    "CL_BUILD_PROGRAM_FAILURE",
    "CL_MAP_FAILURE",
    "CL_MISALIGNED_SUB_BUFFER_OFFSET",
    "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST",
    "CL_COMPILE_PROGRAM_FAILURE",
    "CL_LINKER_NOT_AVAILABLE",
    "CL_LINK_PROGRAM_FAILURE",
    "CL_DEVICE_PARTITION_FAILED",
    "CL_KERNEL_ARG_INFO_NOT_AVAILABLE",
    "", "", "", "", "", "", "", "", "", "",
    "CL_INVALID_VALUE",
    "CL_INVALID_DEVICE_TYPE",
    "CL_INVALID_PLATFORM",
    "CL_INVALID_DEVICE",
    "CL_INVALID_CONTEXT",
    "CL_INVALID_QUEUE_PROPERTIES",
    "CL_INVALID_COMMAND_QUEUE",
    "CL_INVALID_HOST_PTR",
    "CL_INVALID_MEM_OBJECT",
    "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR",
    "CL_INVALID_IMAGE_SIZE",
    "CL_INVALID_SAMPLER",
    "CL_INVALID_BINARY",
    "CL_INVALID_BUILD_OPTIONS",
    "CL_INVALID_PROGRAM",
    "CL_INVALID_PROGRAM_EXECUTABLE",
    "CL_INVALID_KERNEL_NAME",
    "CL_INVALID_KERNEL_DEFINITION",
    "CL_INVALID_KERNEL",
    "CL_INVALID_ARG_INDEX",
    "CL_INVALID_ARG_VALUE",
    "CL_INVALID_ARG_SIZE",
    "CL_INVALID_KERNEL_ARGS",
    "CL_INVALID_WORK_DIMENSION",
    "CL_INVALID_WORK_GROUP_SIZE",
    "CL_INVALID_WORK_ITEM_SIZE",
    "CL_INVALID_GLOBAL_OFFSET",
    "CL_INVALID_EVENT_WAIT_LIST",
    "CL_INVALID_EVENT",
    "CL_INVALID_OPERATION",
    "CL_INVALID_GL_OBJECT",
    "CL_INVALID_BUFFER_SIZE",
    "CL_INVALID_MIP_LEVEL",
    "CL_INVALID_GLOBAL_WORK_SIZE",
    "CL_INVALID_PROPERTY",
    "CL_INVALID_IMAGE_DESCRIPTOR",
    "CL_INVALID_COMPILER_OPTIONS",
    "CL_INVALID_LINKER_OPTIONS",
    "CL_INVALID_DEVICE_PARTITION_COUNT",
};
static_assert(sizeof(kErrorNames) / sizeof(kErrorNames[0]) == 69, "one name per code 0 .. -68");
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
    if (error > 0 || error < -68) return "Unknown OpenCL error";
    return kErrorNames[-error];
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
