// kzr::Context: creation with its default material system, destruction, and
// the context's own operations.

#include "WrapperCalls.h"

namespace kzr {

using detail::GetWrapper;
using detail::LockAndForward;

// Builds in three steps: the context, its material system, then the wrapper that owns both. A core
// failure is reported through status and gives null, while a failure to allocate the wrapper or
// its shared state leaves as an exception. Each step undoes the ones before it.
Context* Context::Create(int api_version, int* plugin_ids, size_t plugin_count, unsigned creation_flags,
                         kzr_context_properties_t* const* properties, const char* cache_path, kzr_status* status)
{
    // Nothing to lock yet: the context exists only here.
    kzr_context_t context = nullptr;
    kzr_status result =
        kzrCreateContext(api_version, plugin_ids, plugin_count, creation_flags, properties, cache_path, &context);
    if (result != KZR_SUCCESS) {
        detail::ReportStatus(status, result);
        return nullptr;
    }
    kzr_material_system_t materialSystem = nullptr;
    result = kzrContextCreateMaterialSystem(context, 0, &materialSystem);
    if (result != KZR_SUCCESS) {
        kzrObjectDelete(context);
        detail::ReportStatus(status, result);
        return nullptr;
    }
    // The constructor allocates the shared state, so both it and the new expression can throw
    // while the two handles still have no owner.
    try {
        return new Context(context, materialSystem);
    } catch (...) {
        // Nothing may stay behind a failed creation.
        kzrObjectDelete(materialSystem);
        // The material system lives in the context, so it has to go first: the core will not
        // delete a context that still holds objects.
        kzrObjectDelete(context);
        throw;
    }
}

// Both handles are stored twice. The shared state keeps them for as long as a wrapper needs them,
// even after this object is gone; the members serve the context's own factories, such as
// CreateMaterialNode.
Context::Context(kzr_context_t context, kzr_material_system_t material_system)
    : m_shared(std::make_shared<detail::ContextShared>(context, material_system))
    , m_context(context)
    , m_materialSystem(material_system)
{
}

// Wrappers still alive keep the material system and the context until the
// last of them goes: their objects live in the context, and the core refuses
// to delete a context that still holds objects.
Context::~Context()
{
    // The guard ends with the body, before the member m_shared lets go of the state, so the mutex
    // still exists when it is unlocked.
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Set before the release check, which runs here and again in each wrapper's destructor;
    // whichever runs last finds both the flag and the wrapper count up to date.
    m_shared->contextGone = true;
    m_shared->ReleaseWhenUnused();
}

kzr_status Context::SetActivePlugin(int plugin_id)
{
    return LockAndForward(*this, kzrContextSetActivePlugin, this, plugin_id);
}

kzr_status Context::GetInfo(kzr_context_info key, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrContextGetInfo, this, key, size, data, size_ret);
}

kzr_status Context::GetParameterInfo(int index, kzr_parameter_info info, size_t size, void* data, size_t* size_ret)
{
    return LockAndForward(*this, kzrContextGetParameterInfo, this, index, info, size, data, size_ret);
}

// The type of the value picks the C entry. A plain int such as 1 converts equally well to unsigned
// and to float, so the call is ambiguous: write 1u or 1.0f.
kzr_status Context::SetParameter(kzr_context_info key, unsigned value)
{
    return LockAndForward(*this, kzrContextSetParameterByKey1u, this, key, value);
}

kzr_status Context::SetParameter(kzr_context_info key, float x)
{
    return LockAndForward(*this, kzrContextSetParameterByKey1f, this, key, x);
}

kzr_status Context::SetParameter(kzr_context_info key, float x, float y, float z)
{
    return LockAndForward(*this, kzrContextSetParameterByKey3f, this, key, x, y, z);
}

kzr_status Context::SetParameter(kzr_context_info key, float x, float y, float z, float w)
{
    return LockAndForward(*this, kzrContextSetParameterByKey4f, this, key, x, y, z, w);
}

kzr_status Context::SetParameter(kzr_context_info key, const char* value)
{
    return LockAndForward(*this, kzrContextSetParameterByKeyString, this, key, value);
}

// Takes object pointers other than strings; a char* still prefers the const char* overload. A
// wrapper pointer passed here arrives as a plain void*, its static type lost before the forward.
kzr_status Context::SetParameter(kzr_context_info key, void* value)
{
    return LockAndForward(*this, kzrContextSetParameterByKeyPtr, this, key, value);
}

kzr_status Context::SetAOV(kzr_aov aov, FrameBuffer* frame_buffer)
{
    return LockAndForward(*this, kzrContextSetAOV, this, aov, frame_buffer);
}

// The out pointer goes to GetWrapper itself and not among the entry's arguments, because the
// caller wants a wrapper while the entry deals in handles.
kzr_status Context::GetAOV(kzr_aov aov, FrameBuffer** out_frame_buffer)
{
    return GetWrapper(*this, out_frame_buffer, kzrContextGetAOV, this, aov);
}

kzr_status Context::SetAOVindexLookup(int key, float x, float y, float z, float w)
{
    return LockAndForward(*this, kzrContextSetAOVindexLookup, this, key, x, y, z, w);
}

kzr_status Context::SetScene(Scene* scene)
{
    return LockAndForward(*this, kzrContextSetScene, this, scene);
}

kzr_status Context::GetScene(Scene** out_scene)
{
    return GetWrapper(*this, out_scene, kzrContextGetScene, this);
}

kzr_status Context::Render()
{
    return LockAndForward(*this, kzrContextRender, this);
}

kzr_status Context::AbortRender()
{
    return LockAndForward(*this, kzrContextAbortRender, this);
}

// Both x bounds come before the y bounds, here and in the entry; all four are unsigned, so a
// swapped pair would still compile.
kzr_status Context::RenderTile(unsigned xmin, unsigned xmax, unsigned ymin, unsigned ymax)
{
    return LockAndForward(*this, kzrContextRenderTile, this, xmin, xmax, ymin, ymax);
}

kzr_status Context::ClearMemory()
{
    return LockAndForward(*this, kzrContextClearMemory, this);
}

// The result is a bare pointer with no wrapper class, so the out pointer is forwarded as an
// ordinary argument and GetWrapper is not needed.
kzr_status Context::GetFunctionPtr(const char* function_name, void** out_function_ptr)
{
    return LockAndForward(*this, kzrContextGetFunctionPtr, this, function_name, out_function_ptr);
}

kzr_status Context::ResolveFrameBuffer(FrameBuffer* source, FrameBuffer* destination, int normalize_only)
{
    return LockAndForward(*this, kzrContextResolveFrameBuffer, this, source, destination, normalize_only);
}

kzr_status Context::AttachPostEffect(PostEffect* effect)
{
    return LockAndForward(*this, kzrContextAttachPostEffect, this, effect);
}

kzr_status Context::DetachPostEffect(PostEffect* effect)
{
    return LockAndForward(*this, kzrContextDetachPostEffect, this, effect);
}

kzr_status Context::GetAttachedPostEffectCount(unsigned* count)
{
    return LockAndForward(*this, kzrContextGetAttachedPostEffectCount, this, count);
}

// The index counts within the effects attached to this context, whose number
// GetAttachedPostEffectCount reports.
kzr_status Context::GetAttachedPostEffect(unsigned index, PostEffect** out_effect)
{
    return GetWrapper(*this, out_effect, kzrContextGetAttachedPostEffect, this, index);
}

} // namespace kzr
