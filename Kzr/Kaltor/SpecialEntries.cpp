// The exported entries whose frames depart from the standard frame: plug-in
// registration, context creation, the two context-parameter setters that
// switch tracing, the context query that answers the interface version
// without a context, object deletion and the multi-layer frame-buffer save.

#include <memory>
#include <mutex>
#include <new>
#include <cstring>

#include <Kaltor.h>

#include "EntryFrame.h"

using namespace KzrEntry;

namespace {

// The interface version that context creation requires, and the build number
// reported with it.
constexpr uint32_t kInterfaceVersion = KZR_API_VERSION;
constexpr uint64_t kInterfaceVersionMinor = KZR_VERSION_BUILD;

} // namespace

extern "C" KZR_API int kzrRegisterPlugin(const char* path)
{
    TraceStart<&KzrTrace2::kzrRegisterPlugin_trace_start>(path);
    int id = -1;
    try {
        std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
        id = KzrContext::g_pluginManager.RegisterPlugin(path);
    } catch (...) {
        id = -1; // nothing was registered
    }
    TraceEnd<&KzrTrace2::kzrRegisterPlugin_trace_end>(KZR_SUCCESS, path, id);
    return id;
}

extern "C" KZR_API kzr_status kzrCreateContext(kzr_int api_version, const kzr_int* plugin_ids, size_t plugin_count,
                                               kzr_creation_flags creation_flags,
                                               const kzr_context_properties_t* const* properties,
                                               const char* cache_path, kzr_context_t* out_context)
{
    TraceStart<&KzrTrace2::kzrCreateContext_trace_start>(api_version, plugin_ids, plugin_count, creation_flags,
                                                         properties, cache_path, out_context);
    kzr_status status = KZR_ERROR_OUT_OF_SYSTEM_MEMORY;
    if (std::unique_ptr<KzrContext> context{new (std::nothrow) KzrContext()}) {
        status = context->kzrCreateContext_impl(api_version, plugin_ids, plugin_count, creation_flags, properties,
                                                cache_path, out_context);
        // The context node names this object as its owner from now on;
        // deleting the context node's handle deletes it. A failed creation
        // keeps nothing.
        if (status == KZR_SUCCESS)
            context.release();
    }
    TraceEnd<&KzrTrace2::kzrCreateContext_trace_end>(status, api_version, plugin_ids, plugin_count, creation_flags,
                                                     properties, cache_path, out_context);
    return status;
}

// Key 360 switches tracing before anything else, with or without a context:
// a call that switches tracing on is the first record of the new trace, one
// that switches it off is not recorded.
extern "C" KZR_API kzr_status kzrContextSetParameterByKey1u(kzr_context_t context, kzr_context_info key,
                                                            kzr_uint value)
{
    if (key == KZR_CONTEXT_TRACING_ENABLED) {
        if (value != 0)
            Tracer().StartTrace();
        else
            Tracer().StopTrace();
        if (!context)
            return KZR_SUCCESS;
    }
    return StandardFrame<KZR_ENTRY_HOOKS(kzrContextSetParameterByKey1u),
                         &KzrContext::kzrContextSetParameterByKey1u_impl>(context, key, value);
}

// Key 361 sets the trace folder before anything else, with or without a
// context, under the tracer's record mutex so that it never falls inside a
// record.
extern "C" KZR_API kzr_status kzrContextSetParameterByKeyString(kzr_context_t context, kzr_context_info key,
                                                                const char* value)
{
    if (key == KZR_CONTEXT_TRACING_PATH) {
        KzrTrace2& tracer = Tracer();
        tracer.FunctionMutexLock();
        tracer.SetTracingFolder(value);
        tracer.FunctionMutexUnlock();
        if (!context)
            return KZR_SUCCESS;
    }
    return StandardFrame<KZR_ENTRY_HOOKS(kzrContextSetParameterByKeyString),
                         &KzrContext::kzrContextSetParameterByKeyString_impl>(context, key, value);
}

// The two interface-version keys are answered before the null check, so a
// host can ask for them before it has a context; such calls get no end hook.
extern "C" KZR_API kzr_status kzrContextGetInfo(kzr_context_t context, kzr_context_info key, size_t size, void* data,
                                                size_t* size_ret)
{
    TraceStart<&KzrTrace2::kzrContextGetInfo_trace_start>(context, key, size, data, size_ret);
    if (key == KZR_CONTEXT_API_VERSION && data && size >= sizeof kInterfaceVersion) {
        std::memcpy(data, &kInterfaceVersion, sizeof kInterfaceVersion);
        if (size_ret)
            *size_ret = sizeof kInterfaceVersion;
        return KZR_SUCCESS;
    }
    if (key == KZR_CONTEXT_API_VERSION_MINOR && data && size >= sizeof kInterfaceVersionMinor) {
        std::memcpy(data, &kInterfaceVersionMinor, sizeof kInterfaceVersionMinor);
        if (size_ret)
            *size_ret = sizeof kInterfaceVersionMinor;
        return KZR_SUCCESS;
    }
    return CheckRunAndEnd<&KzrTrace2::kzrContextGetInfo_trace_end, &KzrContext::kzrContextGetInfo_impl>(
        context, key, size, data, size_ret);
}

// Deleting a context node also destroys its KzrContext, once the node is
// really gone: a deletion that fails and leaves the node alive keeps the
// object that the node names as its owner.
namespace {

kzr_status DeleteObject(void* object)
{
    if (!object) [[unlikely]]
        return NullHandleStatus();
    // Read before the operation, which destroys the node.
    SGNode* node = AsNode(object);
    KzrContext* owner = node->context;
    const bool wasContext = node->type == NodeTypes::Context;
    const kzr_status status = owner->kzrObjectDelete_impl(object);
    if (wasContext && owner->GetContextNode() == nullptr) [[unlikely]]
        delete owner;
    return status;
}

[[gnu::cold, gnu::noinline]] kzr_status TracedObjectDelete(void* object)
{
    TraceStart<&KzrTrace2::kzrObjectDelete_trace_start>(object);
    if (!object)
        return NullHandleStatus();
    const kzr_status status = DeleteObject(object);
    TraceEnd<&KzrTrace2::kzrObjectDelete_trace_end>(status, object);
    return status;
}

} // namespace

extern "C" KZR_API kzr_status kzrObjectDelete(void* object)
{
    if (Tracer().IsTracingRunning()) [[unlikely]]
        return TracedObjectDelete(object);
    return DeleteObject(object);
}

// The owner of the first frame buffer runs the save; an empty or null list is
// refused like a null handle.
extern "C" KZR_API kzr_status kzrFrameBufferSaveToFileEx(kzr_framebuffer_t* frame_buffers, kzr_uint count,
                                                         const char* path, const void* extra)
{
    TraceStart<&KzrTrace2::kzrFrameBufferSaveToFileEx_trace_start>(frame_buffers, count, path, extra);
    if (count == 0 || !frame_buffers || !frame_buffers[0]) {
        ErrorNullNode();
        return KZR_ERROR_INVALID_PARAMETER;
    }
    const kzr_status status =
        OwnerOf(frame_buffers[0])->kzrFrameBufferSaveToFileEx_impl(frame_buffers, count, path, extra);
    TraceEnd<&KzrTrace2::kzrFrameBufferSaveToFileEx_trace_end>(status, frame_buffers, count, path, extra);
    return status;
}
