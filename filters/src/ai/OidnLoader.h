#pragma once

// Run-time loader of the external denoising library. The image-filter
// library does not link it: the first denoiser pass opens
// "libOpenImageDenoise.so", looks its 28 functions up by name
// (OidnEntries.h) and keeps them in one process-wide table. Once loaded, the
// library stays loaded until the process exits.
#include "ai/OidnApi.h"

#include <cstddef>

// Loads the denoising library once and fills the function table. 0 on
// success and when it is loaded already; -1 when the library cannot be
// opened or lacks a function the denoiser pass calls (it is closed again
// then, so the next call tries anew); -2 when the unload handler cannot be
// registered. Safe from several threads: the first caller loads.
int oidnewInit();
// Closes the library when it is open. Registered with atexit by the first
// successful oidnewInit.
void oidnewExit();

namespace fwx::ai
{
inline constexpr char kOidnLibraryName[] = "libOpenImageDenoise.so";

// One pointer per looked-up function, named after it; null while the
// library is not loaded, and for an unused function the library lacks.
struct OidnFunctions
{
#define FWX_OIDN_ENTRY(name, used) decltype(&::name) name = nullptr;
#include "ai/OidnEntries.h"
#undef FWX_OIDN_ENTRY
};

// The table. Its pointers are valid after oidnewInit() returned 0.
const OidnFunctions& Oidn();

size_t OidnFunctionCount();
// The name of the function at a position of the lookup order (null past
// the end).
const char* OidnFunctionName(size_t index);
} // namespace fwx::ai
