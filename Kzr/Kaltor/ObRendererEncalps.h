#pragma once

class ObRenderer;

// The holder of one engine object and the plug-in it came from. It creates the
// engine through the library's CreateRendererInstance and destroys it through
// the same library's DeleteRendererInstance, exactly once. Always held by
// shared pointer: by the context's engine map, its active-engine property and
// the object nodes made while it was active.
class ObRendererEncalps
{
public:
    // Creates the engine of plug-in `pluginId`; `renderer` stays null when the
    // id is not registered or the library made no engine. The caller holds
    // KzrContext::g_pluginManager_mutex.
    explicit ObRendererEncalps(int pluginId);

    // Deletes the engine, if any, under KzrContext::g_pluginManager_mutex.
    ~ObRendererEncalps();

    ObRendererEncalps(const ObRendererEncalps&) = delete;
    ObRendererEncalps& operator=(const ObRendererEncalps&) = delete;

    // Deletes the engine now instead of with the last holder, leaving `renderer`
    // null. Context teardown uses it so that an engine never outlives the nodes
    // it follows. Takes the plug-in mutex; does nothing when no engine is held.
    void ReleaseRenderer() noexcept;

    int pluginId;
    ObRenderer* renderer;
};
