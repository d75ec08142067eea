#pragma once

// Run-time loader of the inference library. The image-filter library does
// not link it: the first learned pass opens "libOndrel_Brannox.so", looks its
// functions up by name (QndEntries.h) and keeps them in one process-wide
// table. Once loaded, the library stays loaded until the process exits.
//
// The function types come from the inference library's public header; the
// functions themselves are never linked.
#include <Ondrel_Brannox.h>

#include <cstddef>
#include <string>

// Opens the shared library `name` with all symbols bound at once and made
// global for libraries opened later; null when it cannot be opened.
void* DynamicLibraryLoad(const std::string& name);

// Loads the inference library once and fills the function table. 0 on
// success and when it is loaded already; -1 when the library cannot be
// opened or lacks a function the learned filters call (it is closed again
// then, so the next call tries anew); -2 for a non-zero flag (nothing is
// done) or when the unload handler cannot be registered. Safe from several
// threads: the first caller loads, the others wait for it.
int qndewInit(int flag);
// Closes the library when it is open. Registered with atexit by the first
// successful qndewInit.
void qndewExit();

namespace fwx::ai
{
// The file the loader opens.
inline constexpr char kQndLibraryName[] = "libOndrel_Brannox.so";

// One pointer per looked-up function, named after it; null while the
// library is not loaded, and for an optional function the library lacks.
struct QndFunctions
{
#define FWX_QND_ENTRY(name, required) decltype(&::name) name = nullptr;
#include "ai/QndEntries.h"
#undef FWX_QND_ENTRY
};

// The table. Its pointers are valid after qndewInit(0) returned 0.
const QndFunctions& Qnd();

// The number of functions looked up, and the name of the function at a
// position of the lookup order (null past the end).
size_t QndFunctionCount();
const char* QndFunctionName(size_t index);
} // namespace fwx::ai
