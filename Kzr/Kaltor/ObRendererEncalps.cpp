#include "ObRendererEncalps.h"

#include <mutex>

#include "KzrContext.h"

ObRendererEncalps::ObRendererEncalps(int id)
    : pluginId(id)
    , renderer(nullptr)
{
    Plugin plugin;
    if (KzrContext::g_pluginManager.GetPlugin(pluginId, &plugin))
        renderer = plugin.createInstance();
}

ObRendererEncalps::~ObRendererEncalps()
{
    ReleaseRenderer();
}

void ObRendererEncalps::ReleaseRenderer() noexcept
{
    if (!renderer)
        return;
    ObRenderer* engine = renderer;
    renderer = nullptr;
    std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
    Plugin plugin;
    if (!KzrContext::g_pluginManager.GetPlugin(pluginId, &plugin))
        return;
    try {
        plugin.deleteInstance(engine);
    } catch (...) {
        // An engine's destruction has nobody to report to; it must not take
        // the holder's destructor down with it.
    }
}
