// The exported entries that register engines and create contexts.

#include <memory>
#include <mutex>
#include <new>

#include <Kaltor.h>

#include "KzrContext.h"

extern "C" KZR_API int kzrRegisterPlugin(const char* path)
{
    try {
        std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
        return KzrContext::g_pluginManager.RegisterPlugin(path);
    } catch (...) {
        return -1; // nothing was registered
    }
}

extern "C" KZR_API kzr_status kzrCreateContext(int api_version, const int* plugin_ids, size_t plugin_count,
                                               kzr_creation_flags creation_flags,
                                               const kzr_context_properties_t* const* properties,
                                               const char* cache_path, kzr_context_t* out_context)
{
    std::unique_ptr<KzrContext> context(new (std::nothrow) KzrContext());
    if (!context)
        return KZR_ERROR_OUT_OF_SYSTEM_MEMORY;
    const kzr_status status = context->kzrCreateContext_impl(api_version, plugin_ids, plugin_count, creation_flags,
                                                            properties, cache_path, out_context);
    // The context node names this object as its owner from now on; deleting
    // the context node's handle deletes it. A failed creation keeps nothing.
    if (status == KZR_SUCCESS)
        context.release();
    return status;
}
