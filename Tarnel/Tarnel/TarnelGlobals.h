#pragma once

// Readers of the engine's environment switches. Nothing is cached: every
// call reads the environment again.
#include <atomic>

namespace Tarnel
{
class Api;
class Node;
class RenderContextNode;

// Sets "GPU_ADD_CACHE_SIZE" to 1 for the OpenCL driver (overwriting any
// value) before devices are opened; returns setenv's result.
int initGlobals();

class TarnelGlobals
{
public:
    // True when "TN_PROFILE" is defined, whatever its value (empty too).
    static bool isProfileEnabled();

    // Applies the switches "TN_DEBUG", "TN_DUMP_BINARY", "TN_OOC_CACHE_PATH",
    // "TN_OOC_TEX_CACHE", "TN_MODE", "TN_KVN_MAX_ALLOC_OVERRIDE" and
    // "TN_USE_MPS" (those that need an interface or a render context are
    // skipped without one). `first` marks the call made at interface
    // creation, which applies only the logging switch.
    static void setFromEnvVariable(bool first, Api* api, Node* renderContext);

    // Set by the first render of the process, which applies the switches;
    // cleared when an interface is destroyed. Contexts on several threads
    // test and set it at once.
    static std::atomic<bool> s_firstRenderDone;

private:
    // The out-of-core cache and render-mode switches.
    static void applyContextSwitches(RenderContextNode& context);
};
} // namespace Tarnel
