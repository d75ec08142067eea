#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "Library.h"

class ObRenderer;

// The two entry points of one engine library.
struct Plugin
{
    ObRenderer* (*createInstance)() = nullptr;
    void (*deleteInstance)(ObRenderer*) = nullptr;
};

// The process-wide registry of engine libraries. The plug-in id of a library
// is its position in the registry; entries are never removed or reordered.
// Every use is guarded by KzrContext::g_pluginManager_mutex, which this class
// does not take itself.
class PluginManager
{
public:
    // Opens `path` and looks up "CreateRendererInstance" and
    // "DeleteRendererInstance". Returns the new plug-in id, or -1 when the file
    // does not open or either entry point is missing (the library is closed
    // again at once).
    int RegisterPlugin(const char* path);

    // Copies the entry points of plug-in `id`; false, with *out untouched, for
    // an id out of range.
    bool GetPlugin(int id, Plugin* out) const;

    // Looks `name` up in the library of plug-in `id`; null for an id out of range.
    void* GetPluginEntryPoint(int id, const char* name) const;

    size_t GetPluginCount() const { return m_plugins.size(); }

    // Forgets every registration and closes the libraries, so that tests start
    // from ids 0, 1, ... again. Only valid while no engine made from a
    // registered library exists.
    void Clear() { m_plugins.clear(); }

private:
    std::vector<std::pair<std::shared_ptr<Library>, Plugin>> m_plugins;
};
