/*
 * Opens the inference library on demand and keeps its function pointers in one process-wide table.
 * qndewInit does the opening, the exit registration and the lookup under the state's mutex, and
 * qndewExit undoes the load under the same mutex. Qnd returns the table without locking, so it is
 * to be used only after qndewInit(0) returned 0. DynamicLibraryLoad serves the denoising library's
 * loader as well.
 */
#include "ai/QndLoader.h"

#include "Logging.h"

#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

namespace fwx::ai
{
namespace
{
struct QndLoaderState
{
    std::mutex mutex;
    void* handle = nullptr;
    bool exitRegistered = false;
    QndFunctions functions;
};

QndLoaderState& LoaderStateOf()
{
    static QndLoaderState state;
    return state;
}

struct QndEntryInfo
{
    const char* name;
    bool required;
};

constexpr QndEntryInfo kQndEntries[] = {
#define FWX_QND_ENTRY(name, required) {#name, required != 0},
#include "ai/QndEntries.h"
#undef FWX_QND_ENTRY
};

// Fills the table from the open library; the name of the first required
// function it lacks, or null when it has all of them.
const char* LookUpQndFunctions(void* handle, QndFunctions& table)
{
    const char* missing = nullptr;
// An absent optional function just leaves its pointer null, so callers of such a function must
// test it; an absent required one is remembered, the first in list order winning.
#define FWX_QND_ENTRY(name, required)                                                                         \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(handle, #name));                                \
    if (required && !table.name && !missing)                                                                  \
        missing = #name;
#include "ai/QndEntries.h"
#undef FWX_QND_ENTRY
    return missing;
}
} // namespace

const QndFunctions& Qnd() { return LoaderStateOf().functions; }

size_t QndFunctionCount() { return sizeof(kQndEntries) / sizeof(kQndEntries[0]); }

const char* QndFunctionName(size_t index) { return index < QndFunctionCount() ? kQndEntries[index].name : nullptr; }
} // namespace fwx::ai

// Binding at once makes an unresolved symbol fail the load here instead of at the first call that
// needs it.
void* DynamicLibraryLoad(const std::string& name) { return dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL); }

int qndewInit(int flag)
{
    if (flag != 0)
        return -2;
    fwx::ai::QndLoaderState& state = fwx::ai::LoaderStateOf();
    // Held for the whole load, so a second caller waits and then finds the handle set.
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.handle)
        return 0;
    void* handle = DynamicLibraryLoad(fwx::ai::kQndLibraryName);
    if (!handle)
        return -1;
    if (!state.exitRegistered) {
        if (std::atexit(qndewExit) != 0) {
            // The handle is not stored yet, so closing it here leaves the state as if nothing had
            // been opened, and a later call starts afresh.
            dlclose(handle);
            return -2;
        }
        state.exitRegistered = true;
    }
    fwx::ai::QndFunctions table;
    if (const char* missing = fwx::ai::LookUpQndFunctions(handle, table)) {
        // Calling through the null pointer later would crash the host: the
        // library is refused as a whole instead.
        if (GetLogger().GetLoggingLevel() >= Logger::Error)
            GetLogger().Log(Logger::Error, fwx::ai::kQndLibraryName, "lacks the function", missing);
        dlclose(handle);
        return -1;
    }
    // Table and handle are stored together, only after the lookup found every required function; a
    // set handle therefore means a usable table.
    state.functions = table;
    state.handle = handle;
    return 0;
}

void qndewExit()
{
    fwx::ai::QndLoaderState& state = fwx::ai::LoaderStateOf();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.handle)
        return;
    dlclose(state.handle);
    state.handle = nullptr;
    // Leaves no pointer into the closed library in the table; with the handle null, qndewInit
    // could load again.
    state.functions = fwx::ai::QndFunctions();
}
