#include "PluginManager.h"

int PluginManager::RegisterPlugin(const char* path)
{
    auto library = std::make_shared<Library>();
    if (!library->LoadFile(path))
        return -1;

    Plugin plugin;
    plugin.createInstance = reinterpret_cast<ObRenderer* (*)()>(library->GetEntryPoint("CreateRendererInstance"));
    plugin.deleteInstance = reinterpret_cast<void (*)(ObRenderer*)>(library->GetEntryPoint("DeleteRendererInstance"));
    if (!plugin.createInstance || !plugin.deleteInstance)
        return -1; // the only reference goes here, which closes the library

    m_plugins.emplace_back(std::move(library), plugin);
    return static_cast<int>(m_plugins.size() - 1);
}

bool PluginManager::GetPlugin(int id, Plugin* out) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_plugins.size())
        return false;
    if (out)
        *out = m_plugins[static_cast<size_t>(id)].second;
    return true;
}

void* PluginManager::GetPluginEntryPoint(int id, const char* name) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_plugins.size())
        return nullptr;
    return m_plugins[static_cast<size_t>(id)].first->GetEntryPoint(name);
}
