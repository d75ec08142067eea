#pragma once

// Run-time loader of the system's OpenCL library. Nothing in the kit links
// OpenCL: clewInit_tarnel opens the first of "libOpenCL.so", "libOpenCL.so.0",
// "libOpenCL.so.1", "libOpenCL.so.2" that loads and resolves every entry point
// into a global pointer named __clew<Name> ("clGetPlatformIDs" ->
// __clewGetPlatformIDs). A pointer stays null while no library is loaded and
// for an entry point the library lacks; after clewExit_tarnel the pointers keep
// their old values and must not be called.
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#endif
#include <CL/cl.h>
#include <CL/cl_gl.h>

// The types of the pointers come from the OpenCL headers' declarations; the
// functions themselves are never linked.
#define KVN_CLEW_ENTRY(name, required) extern decltype(&::cl##name) __clew##name;
#include "kvn/ClewEntries.h"
#undef KVN_CLEW_ENTRY

// 0 when the library is loaded (also when it was loaded before), -1 when none
// of the four files opens, -2 when the exit hook cannot be registered.
int clewInit_tarnel();
// Closes the library if open; the result of dlclose, or 0 when nothing was open.
int clewExit_tarnel();
// The name of an OpenCL error code ("CL_OUT_OF_RESOURCES" for -5).
const char* clewErrorString_tarnel(cl_int error);

namespace kvn
{
namespace clew
{
// True while a library is open.
bool isLoaded();
// True when every entry point the device layer calls was resolved.
bool hasRequiredEntries();
// Opens the first of `names` (count n) that loads, as clewInit_tarnel does
// with its fixed list; returns the index of the file used, or -1. For tests
// of the search order.
int loadFirstOf(const char* const* names, int n);
} // namespace clew
} // namespace kvn
