/*
 * Opens the denoising library on demand and publishes its functions through one process-wide
 * table. oidnewInit opens the library, registers oidnewExit with atexit and looks the functions
 * up; Oidn hands the table out without taking the mutex, so a caller must have seen oidnewInit
 * return 0 first. The list in OidnEntries.h is expanded for the names and again for the lookup,
 * which keeps both in the same order.
 */
#include "ai/OidnLoader.h"

#include "Logging.h"
#include "ai/QndLoader.h"

#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

namespace fwx::ai
{
namespace
{
struct OidnLoaderState
{
    std::mutex mutex;
    void* handle = nullptr;
    bool exitRegistered = false;
    OidnFunctions functions;
};

OidnLoaderState& OidnLoaderStateOf()
{
    // Built on the first call, which comes before oidnewExit is registered; exit handlers and
    // static destructors run in reverse order, so the handler still finds the state alive.
    static OidnLoaderState state;
    return state;
}

constexpr const char* kOidnEntryNames[] = {
#define FWX_OIDN_ENTRY(name, used) #name,
#include "ai/OidnEntries.h"
#undef FWX_OIDN_ENTRY
};

// Fills the table from the open library; the name of the first function
// the pass calls that the library lacks, or null when it has all of them.
const char* LookUpOidnFunctions(void* handle, OidnFunctions& table)
{
    const char* missing = nullptr;
// Only the first miss is kept: with two needed functions absent, the earlier one in the list is
// reported.
#define FWX_OIDN_ENTRY(name, used)                                                                            \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(handle, #name));                                \
    if (used && !table.name && !missing)                                                                      \
        missing = #name;
#include "ai/OidnEntries.h"
#undef FWX_OIDN_ENTRY
    return missing;
}
} // namespace

const OidnFunctions& Oidn() { return OidnLoaderStateOf().functions; }

size_t OidnFunctionCount() { return sizeof(kOidnEntryNames) / sizeof(kOidnEntryNames[0]); }

const char* OidnFunctionName(size_t index) { return index < OidnFunctionCount() ? kOidnEntryNames[index] : nullptr; }
} // namespace fwx::ai

int oidnewInit()
{
    fwx::ai::OidnLoaderState& state = fwx::ai::OidnLoaderStateOf();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.handle)
        return 0;
    void* handle = DynamicLibraryLoad(fwx::ai::kOidnLibraryName);
    if (!handle)
        return -1;
    if (!state.exitRegistered) {
        if (std::atexit(oidnewExit) != 0) {
            dlclose(handle);
            return -2;
        }
        // Stays set after a refused library or an unload, so a later attempt does not register the
        // handler twice.
        state.exitRegistered = true;
    }
    // Filled locally, so a refused library leaves no pointers behind in the shared table.
    fwx::ai::OidnFunctions table;
    if (const char* missing = fwx::ai::LookUpOidnFunctions(handle, table)) {
        // A call through the null pointer would crash the host: the
        // library is refused as a whole instead.
        if (GetLogger().GetLoggingLevel() >= Logger::Error)
            GetLogger().Log(Logger::Error, fwx::ai::kOidnLibraryName, "lacks the function", missing);
        dlclose(handle);
        return -1;
    }
    state.functions = table;
    state.handle = handle;
    return 0;
}

void oidnewExit()
{
    fwx::ai::OidnLoaderState& state = fwx::ai::OidnLoaderStateOf();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.handle)
        return;
    dlclose(state.handle);
    state.handle = nullptr;
    state.functions = fwx::ai::OidnFunctions();
}
