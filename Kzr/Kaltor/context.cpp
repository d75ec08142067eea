// Context operations: the context-parameter setters, the internal parameters
// passed straight to the active engine, and the working operations (render,
// tile, abort, clear, resolve, AOV bindings, post-effect attachment, scene,
// active engine, function look-up).

#include <mutex>

#include "ChangeRecords.h"
#include "ContextParameterIsConstantValue.h"
#include "KzrContext.h"
#include "NodeChecks.h"
#include "SetterValues.h"

namespace {

// The engine of the active holder of a context node; raises "No active
// compute API set" with `code` when there is none.
ObRenderer* ActiveRenderer(SGNode* contextNode, kzr_status code)
{
    // An empty holder and a holder without an engine both count as no active engine. The pointer
    // returned does not own the engine, so callers use it at once within their operation and do
    // not keep it.
    const SGRendererHolder& holder = contextNode->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
    if (!holder || !holder->renderer)
        KZR_THROW(code, "No active compute API set", contextNode);
    return holder->renderer;
}

// Accepts only a handle to a node of type Context. Most operations here resolve their handle with
// it before they look at other arguments, so a bad context is reported first.
SGNode* ContextNode(kzr_context_t context) { return RequireNode(context, NodeTypes::Context); }

// Makes the engine of plug-in `id` active; false when the context made none
// for that id.
bool ActivatePlugin(SGNode* contextNode, int id)
{
    // The map holds the engines made for this context, keyed by plug-in id. A miss changes nothing
    // and returns false, because the two callers report it with different status codes and
    // messages.
    const SGRendererMap& engines = contextNode->properties.GetProperty<SGRendererMap>(KZR_CONTEXT_RENDERER_MAP);
    const auto found = engines.find(id);
    if (found == engines.end())
        return false;
    // The property holds an SGRendererHolder, the type ActiveRenderer asks for, so what is stored
    // is the holder from the map and not the id. There is no test for an engine that is already
    // active.
    StoreAndNotify(contextNode, KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder(found->second));
    return true;
}

// The shared steps of the six setters: refuse read-only keys, store, notify.
template <class T>
kzr_status SetParameter(SGNode* contextNode, kzr_context_info key, T&& value)
{
    // Refusal comes before the store, so a read-only value is neither changed nor announced.
    // Selecting the active engine through kzrContextSetParameterByKey1u_impl returns earlier and
    // does not pass this check.
    if (ContextParameterIsConstantValue(key))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", contextNode);
    // The value is forwarded with the type its setter built, and that type has to match the
    // property. Calling the 1f setter on a key that holds an unsigned value is refused by the
    // property set.
    return StoreAndNotify(contextNode, key, std::forward<T>(value));
}

// A template, so that result pointers of different types share one check and one message. Getters
// call it before they write through the pointer.
template <class T>
void RequireResult(T* out)
{
    if (!out)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null result pointer", nullptr);
}

// Only null is refused; an empty string passes and is left to the operation that uses it.
void RequireText(const char* text)
{
    if (!text)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null text", nullptr);
}

} // namespace

// ---- Parameter setters ---------------------------------------------------------

kzr_status KzrContext::kzrContextSetParameterByKey1u_impl(kzr_context_t context, kzr_context_info key, kzr_uint value)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ContextNode(context);
        // This key is set by id, but its property holds an engine holder. An SGUInt stored
        // directly would have the wrong type, so the id is first turned into the holder of an
        // existing engine.
        if (key == KZR_CONTEXT_ACTIVE_PLUGIN) {
            // The map is keyed by int, so a value above the int range turns negative: 4294967295
            // is looked up as -1.
            if (!ActivatePlugin(node, static_cast<int>(value)))
                KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "No compute API matching value found", node);
            return KZR_SUCCESS;
        }
        return SetParameter(node, key, SGUInt(value));
    });
}

kzr_status KzrContext::kzrContextSetParameterByKey1f_impl(kzr_context_t context, kzr_context_info key, kzr_float x)
{
    // ContextNode is evaluated as an argument of SetParameter, so a bad handle is reported before
    // a read-only key.
    return RunOperation([&]() -> kzr_status { return SetParameter(ContextNode(context), key, float(x)); });
}

kzr_status KzrContext::kzrContextSetParameterByKey3f_impl(kzr_context_t context, kzr_context_info key, kzr_float x,
                                                          kzr_float y, kzr_float z)
{
    // Three-value and four-value parameters share one property type. Setting a key through this
    // call therefore also overwrites its fourth component with 0.
    return RunOperation([&]() -> kzr_status { return SetParameter(ContextNode(context), key, Kaltor::float3(x, y, z, 0.0f)); });
}

kzr_status KzrContext::kzrContextSetParameterByKey4f_impl(kzr_context_t context, kzr_context_info key, kzr_float x,
                                                          kzr_float y, kzr_float z, kzr_float w)
{
    return RunOperation([&]() -> kzr_status { return SetParameter(ContextNode(context), key, Kaltor::float3(x, y, z, w)); });
}

kzr_status KzrContext::kzrContextSetParameterByKeyPtr_impl(kzr_context_t context, kzr_context_info key, void* value)
{
    // Null is accepted here, unlike in the string setter: the pointer is wrapped as it is and not
    // read.
    return RunOperation([&]() -> kzr_status { return SetParameter(ContextNode(context), key, SGPtr(value)); });
}

kzr_status KzrContext::kzrContextSetParameterByKeyString_impl(kzr_context_t context, kzr_context_info key,
                                                              const char* value)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ContextNode(context);
        // Must precede the SGString construction below, which would otherwise be handed a null
        // pointer.
        RequireText(value);
        return SetParameter(node, key, SGString(value));
    });
}

// ---- Internal parameters -------------------------------------------------------
// Passed by name to the active engine; nothing is stored in the core and
// nothing is notified. The selector number is not read.

kzr_status KzrContext::kzrContextSetInternalParameter4f_impl(kzr_context_t context, kzr_uint /*number*/,
                                                             const char* name, kzr_float x, kzr_float y, kzr_float z,
                                                             kzr_float w)
{
    return RunOperation([&]() -> kzr_status {
        // The engine is resolved before the name is checked, so a call with no active engine and a
        // null name reports the missing engine. The other internal-parameter operations keep the
        // same order.
        ObRenderer* engine = ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_PARAMETER);
        RequireText(name);
        // The engine decides whether the name is known, and its status goes back to the host
        // unchanged.
        return engine->InternalSetF4(name, Kaltor::float3(x, y, z, w));
    });
}

kzr_status KzrContext::kzrContextSetInternalParameter1u_impl(kzr_context_t context, kzr_uint /*number*/,
                                                             const char* name, kzr_uint value)
{
    return RunOperation([&]() -> kzr_status {
        ObRenderer* engine = ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_PARAMETER);
        RequireText(name);
        return engine->InternalSet1u(name, value);
    });
}

kzr_status KzrContext::kzrContextSetInternalParameterBuffer_impl(kzr_context_t context, kzr_uint /*number*/,
                                                                 const char* name, const void* data, size_t size)
{
    return RunOperation([&]() -> kzr_status {
        ObRenderer* engine = ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_PARAMETER);
        RequireText(name);
        // Data and size are passed on as given, without a check that they fit together; judging
        // them is left to the engine.
        return engine->InternalSetBuffer(name, data, size);
    });
}

kzr_status KzrContext::kzrContextGetInternalParameter4f_impl(kzr_context_t context, kzr_uint /*number*/,
                                                             const char* name, kzr_float* x, kzr_float* y,
                                                             kzr_float* z, kzr_float* w)
{
    return RunOperation([&]() -> kzr_status {
        ObRenderer* engine = ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_PARAMETER);
        RequireText(name);
        // All four pointers are checked before the engine is asked, so a null among them leaves
        // the other three outputs untouched.
        RequireResult(x);
        RequireResult(y);
        RequireResult(z);
        RequireResult(w);
        Kaltor::float3 value;
        // The engine fills one four-component value, which is then spread over the host's four
        // separate floats.
        const kzr_status status = engine->InternalGetF4(name, &value);
        *x = value.x;
        *y = value.y;
        *z = value.z;
        *w = value.w;
        return status;
    });
}

kzr_status KzrContext::kzrContextGetInternalParameter1u_impl(kzr_context_t context, kzr_uint /*number*/,
                                                             const char* name, kzr_uint* value)
{
    return RunOperation([&]() -> kzr_status {
        ObRenderer* engine = ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_PARAMETER);
        RequireText(name);
        RequireResult(value);
        // The engine writes straight into the host's variable, so no local copy is needed as in
        // the four-float getter.
        return engine->InternalGet1u(name, value);
    });
}

kzr_status KzrContext::kzrContextGetInternalParameterBuffer_impl(kzr_context_t context, kzr_uint /*number*/,
                                                                 const char* name, size_t size, void* data,
                                                                 size_t* size_ret)
{
    return RunOperation([&]() -> kzr_status {
        ObRenderer* engine = ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_PARAMETER);
        RequireText(name);
        // Unlike the getters above, this one does not require a result pointer: data and size_ret
        // reach the engine as the host passed them, null included.
        return engine->InternalGetBuffer(name, size, data, size_ret);
    });
}

// ---- Forwarding to the active engine ---------------------------------------------

kzr_status KzrContext::kzrContextRender_impl(kzr_context_t context)
{
    return RunOperation([&]() -> kzr_status {
        // Render gives no status to pass on. Unless it throws, the operation reports success.
        ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_PARAMETER)->Render();
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextRenderTile_impl(kzr_context_t context, kzr_uint xmin, kzr_uint xmax, kzr_uint ymin,
                                                 kzr_uint ymax)
{
    return RunOperation([&]() -> kzr_status {
        // The bounds go in pairs per axis, xmin and xmax before ymin and ymax, not as two corners.
        // They are not compared with each other or with the frame size here.
        ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_PARAMETER)->RenderTile(xmin, xmax, ymin, ymax);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextAbortRender_impl(kzr_context_t context)
{
    return RunOperation([&]() -> kzr_status {
        ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_PARAMETER)->Abort();
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextClearMemory_impl(kzr_context_t context)
{
    return RunOperation([&]() -> kzr_status {
        // A missing engine is reported as KZR_ERROR_INVALID_OBJECT here and when resolving a frame
        // buffer, while the render calls use KZR_ERROR_INVALID_PARAMETER. Hosts can tell these
        // codes apart, so keep them when merging code.
        ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_OBJECT)->ClearMemory();
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextResolveFrameBuffer_impl(kzr_context_t context, kzr_framebuffer_t src_frame_buffer,
                                                         kzr_framebuffer_t dst_frame_buffer, kzr_int normalize_only)
{
    return RunOperation([&]() -> kzr_status {
        // The handles are checked in two rounds, first without a type and then with one. A null
        // destination is thus reported even when the context handle has the wrong type.
        SGNode* node = RequireNode(context);
        SGNode* source = RequireNode(src_frame_buffer);
        SGNode* destination = RequireNode(dst_frame_buffer);
        RequireNode(context, NodeTypes::Context);
        // Both frame buffers must also belong to this context, not merely be of the right type.
        RequireOwnNode(src_frame_buffer, NodeTypes::FrameBuffer);
        RequireOwnNode(dst_frame_buffer, NodeTypes::FrameBuffer);
        // Any non-zero value, negative ones included, counts as true.
        ActiveRenderer(node, KZR_ERROR_INVALID_OBJECT)->ResolveFrameBuffer(source, destination, normalize_only != 0);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextSetAOVindexLookup_impl(kzr_context_t context, kzr_int key, kzr_float x, kzr_float y,
                                                        kzr_float z, kzr_float w)
{
    return RunOperation([&]() -> kzr_status {
        // The entry goes directly to the engine that is active now; this operation stores nothing
        // in the context node.
        ActiveRenderer(ContextNode(context), KZR_ERROR_INVALID_PARAMETER)
            ->SetAOVindexLookup(key, Kaltor::float3(x, y, z, w));
        return KZR_SUCCESS;
    });
}

// ---- AOV bindings ------------------------------------------------------------------

kzr_status KzrContext::kzrContextSetAOV_impl(kzr_context_t context, kzr_aov aov, kzr_framebuffer_t frame_buffer)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ContextNode(context);
        // A null handle is allowed and clears the binding. The entry then stays in the map with a
        // null node instead of being erased.
        SGNode* fb = OptionalOwnNode(frame_buffer, NodeTypes::FrameBuffer);
        // The map is edited in place through this reference, past the property set's own store, so
        // the change has to be announced by hand below.
        SGAovNodeMap& bindings = node->properties.GetProperty<SGAovNodeMap>(KZR_CONTEXT_AOV_MAP);
        auto found = bindings.find(aov);
        const bool wasBound = found != bindings.end();
        // An entry holding null and no entry at all are different states. previous alone cannot
        // tell them apart, so wasBound is kept as well for the roll-back.
        SGNode* const previous = wasBound ? found->second : nullptr;
        if (wasBound) {
            found->second = fb;
        } else {
            // A binding the engine refuses is taken out again.
            ObrinSG::PrepareInsert(bindings, true);
            // The search above found no entry for this key, so try_emplace inserts one. The new
            // binding is in the map before the notification, so a listener that reads the map
            // already sees it.
            bindings.try_emplace(aov, fb);
        }
        kzr_aov changed = aov;
        try {
            // Listeners get the address of a local that names the changed output. It is valid only
            // until this call returns, so they must not keep it.
            node->NotifyPropertyChanged(KZR_CONTEXT_AOV_MAP, &changed);
        } catch (...) {
            // The engine refused the output (one it has no channel for):
            // the context keeps the binding it had, so that later calls
            // neither report the output bound nor trip over it again.
            if (wasBound)
                bindings.find(aov)->second = previous;
            else
                bindings.erase(aov);
            // Passes on the same exception, so the host still learns why the binding was refused.
            // The restored state is not announced.
            throw;
        }
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextGetAOV_impl(kzr_context_t context, kzr_aov aov, kzr_framebuffer_t* out_fb)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ContextNode(context);
        RequireResult(out_fb);
        const SGAovNodeMap& bindings = node->properties.GetProperty<SGAovNodeMap>(KZR_CONTEXT_AOV_MAP);
        const auto found = bindings.find(aov);
        *out_fb = reinterpret_cast<kzr_framebuffer_t>(found == bindings.end() ? nullptr : found->second);
        return KZR_SUCCESS;
    });
}

// ---- Post effects ----------------------------------------------------------------

namespace {

// The checks of attach and detach, in their order: both handles non-null,
// then both node types.
// The effect must belong to `owner`, the context running the operation.
std::pair<SGNode*, SGNode*> ContextAndEffect(const KzrContext& owner, kzr_context_t context,
                                             kzr_post_effect_t effect)
{
    // Without this first round, a context of the wrong type would be reported before a null
    // effect.
    RequireNode(context);
    RequireNode(effect);
    // Braced initialisation evaluates from left to right, so the context's type is checked before
    // the effect's.
    return {RequireNode(context, NodeTypes::Context), owner.RequireOwnNode(effect, NodeTypes::PostEffect)};
}

} // namespace

kzr_status KzrContext::kzrContextAttachPostEffect_impl(kzr_context_t context, kzr_post_effect_t effect)
{
    return RunOperation([&]() -> kzr_status {
        auto [node, effectNode] = ContextAndEffect(*this, context, effect);
        SGNodeList& effects = node->properties.GetProperty<SGNodeList>(KZR_CONTEXT_POST_EFFECT_LIST);
        // An effect can be in the list only once. Attaching it again succeeds at once, with no
        // notification and its place in the list unchanged.
        for (SGNode* attached : effects) {
            if (attached == effectNode)
                return KZR_SUCCESS;
        }
        // Effects stay in the order of attachment, which is also the order of the indices in
        // kzrContextGetAttachedPostEffect_impl. The list is changed before the notification, so
        // listeners see the new state.
        effects.push_back(effectNode);
        // The record lives on the stack and tells listeners which effect changed and in which
        // direction. It must not be kept after the notification.
        PostEffectListChange change{PostEffectListChange::Attached, effectNode};
        node->NotifyPropertyChanged(KZR_CONTEXT_POST_EFFECT_LIST, &change);

        // Every engine hears a change of the tone-mapping type, which decides
        // how the attached effects apply.
        const SGUInt toneMapping = node->properties.GetProperty<SGUInt>(KZR_CONTEXT_TONE_MAPPING_TYPE);
        // The value just read is written back unchanged; the purpose is the notification that
        // comes with the store. Going through the public setter's implementation repeats its
        // handle and read-only checks.
        kzrContextSetParameterByKey1u_impl(context, KZR_CONTEXT_TONE_MAPPING_TYPE, toneMapping);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextDetachPostEffect_impl(kzr_context_t context, kzr_post_effect_t effect)
{
    return RunOperation([&]() -> kzr_status {
        auto [node, effectNode] = ContextAndEffect(*this, context, effect);
        SGNodeList& effects = node->properties.GetProperty<SGNodeList>(KZR_CONTEXT_POST_EFFECT_LIST);
        // An effect that is not attached is no error: the loop ends without a match, nobody is
        // notified and the call succeeds.
        for (auto it = effects.begin(); it != effects.end(); ++it) {
            if (*it == effectNode) {
                // Removal comes before the notification, so listeners that read the list no longer
                // find the effect.
                effects.erase(it);
                PostEffectListChange change{PostEffectListChange::Detached, effectNode};
                node->NotifyPropertyChanged(KZR_CONTEXT_POST_EFFECT_LIST, &change);
                // The erased iterator must not be advanced, so the loop has to end here. One
                // removal is enough because attaching refuses duplicates.
                break;
            }
        }
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextGetAttachedPostEffectCount_impl(kzr_context_t context, kzr_uint* count)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ContextNode(context);
        // Checked after the context, so a bad handle is reported before a null result pointer.
        RequireResult(count);
        *count = static_cast<kzr_uint>(node->properties.GetProperty<SGNodeList>(KZR_CONTEXT_POST_EFFECT_LIST).size());
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextGetAttachedPostEffect_impl(kzr_context_t context, kzr_uint index,
                                                            kzr_post_effect_t* out_effect)
{
    return RunOperation([&]() -> kzr_status {
        // The result pointer is checked before the context here, because it is cleared next. A bad
        // handle or index then leaves null in the host's variable and not an old effect.
        RequireResult(out_effect);
        *out_effect = nullptr;
        SGNode* node = ContextNode(context);
        const SGNodeList& effects = node->properties.GetProperty<SGNodeList>(KZR_CONTEXT_POST_EFFECT_LIST);
        // Valid indices run from 0 to size - 1: with two effects, 0 and 1 pass and 2 is refused.
        // With an empty list every index is refused, so the iterator below always points at an
        // element.
        if (index >= effects.size())
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "wrong index", node);
        auto it = effects.begin();
        // Steps from the start, so the code does not depend on the list offering access by index.
        std::advance(it, index);
        *out_effect = reinterpret_cast<kzr_post_effect_t>(*it);
        return KZR_SUCCESS;
    });
}

// ---- Scene, active engine, function look-up ------------------------------------------

kzr_status KzrContext::kzrContextSetScene_impl(kzr_context_t context, kzr_scene_t scene)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ContextNode(context);
        // A null scene is allowed and leaves the context without one; any other handle must be a
        // scene of this context.
        SGNode* sceneNode = OptionalOwnNode(scene, NodeTypes::Scene);
        // The value is stored as SGNode*, the same type kzrContextGetScene_impl asks for. The
        // store comes before the notification, so listeners can already read the new scene.
        node->properties.SetProperty(KZR_CONTEXT_SCENE, sceneNode);
        // The payload is the scene node itself, null when the scene is cleared. The AOV and
        // post-effect notifications pass the address of a local record instead.
        node->NotifyPropertyChanged(KZR_CONTEXT_SCENE, sceneNode);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextGetScene_impl(kzr_context_t context, kzr_scene_t* out_scene)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ContextNode(context);
        RequireResult(out_scene);
        *out_scene = reinterpret_cast<kzr_scene_t>(node->properties.GetProperty<SGNode*>(KZR_CONTEXT_SCENE));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrContextSetActivePlugin_impl(kzr_context_t context, kzr_int plugin_id)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = ContextNode(context);
        // Same path as setting the active-plugin key through the 1u setter, but an unknown id
        // gives KZR_ERROR_INVALID_PARAMETER here and KZR_ERROR_INTERNAL_ERROR there.
        if (!ActivatePlugin(node, plugin_id))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid plugin ID", node);
        return KZR_SUCCESS;
    });
}

// Any object carrying an active-engine property will do: the look-up reads
// the handle's own property, not its type.
kzr_status KzrContext::kzrContextGetFunctionPtr_impl(kzr_context_t context, const char* function_name,
                                                     void** out_function_ptr)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireNode(context);
        if (!out_function_ptr)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", node);
        *out_function_ptr = nullptr;
        // Comes after the result is cleared, so a null name also leaves null in the host's
        // variable.
        RequireText(function_name);
        const SGRendererHolder& holder = node->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
        // Only the holder is needed, since the look-up uses its plug-in id and not its engine. A
        // holder without an engine therefore passes here, although ActiveRenderer would refuse it.
        if (!holder)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "No active compute API set", node);
        // The plug-in manager is a global shared by all contexts, so its mutex guards the look-up.
        // The lock is taken after the checks and released when the lambda returns.
        std::lock_guard<std::mutex> lock(g_pluginManager_mutex);
        *out_function_ptr = g_pluginManager.GetPluginEntryPoint(holder->pluginId, function_name);
        return KZR_SUCCESS;
    });
}
