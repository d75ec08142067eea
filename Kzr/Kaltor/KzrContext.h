#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

#include <Kaltor.h>
#include <ObrinSG.h>

#include "CatchContract.h"
#include "ImageTiles.h"
#include "KzrTrace2.h"
#include "NodeChecks.h"
#include "ObRenderer.h"
#include "ObRendererEncalps.h"
#include "PluginManager.h"

// The object behind a context handle. Every node of a context names it as its
// owner, and each kzr* entry runs the operation named after it (with `_impl`
// appended) on the owner of its first handle. All state of a context lives
// here and in the context node; the only process-wide objects are the plug-in
// manager with its mutex and the call tracer.
class KzrContext
{
public:
    KzrContext() = default;
    ~KzrContext() = default;

    KzrContext(const KzrContext&) = delete;
    KzrContext& operator=(const KzrContext&) = delete;

    // The operations behind the framed entries, one per entry of
    // KzrEntries.inc, named after the entry with `_impl` appended. Each takes
    // the entry's arguments, runs inside the catch contract (RunOperation) and
    // returns the status; none lets an exception out. They are defined in the
    // files of their object kind (camera.cpp, scene.cpp, ...).
#define KZR_IMPL_FOR_STANDARD(name, params) kzr_status name##_impl params;
#define KZR_IMPL_FOR_SPECIAL(name, params) kzr_status name##_impl params;
#define KZR_IMPL_FOR_DELETE(name, params) kzr_status name##_impl params;
#define KZR_IMPL_FOR_UNTRACED(name, params) kzr_status name##_impl params;
#define KZR_IMPL_FOR_PLUGIN(name, params)
#define KZR_ENTRY(name, frame, kind, family, legacy, params, args) KZR_IMPL_FOR_##frame(name, params)
#include "KzrEntries.inc"
#undef KZR_ENTRY
#undef KZR_IMPL_FOR_STANDARD
#undef KZR_IMPL_FOR_SPECIAL
#undef KZR_IMPL_FOR_DELETE
#undef KZR_IMPL_FOR_UNTRACED
#undef KZR_IMPL_FOR_PLUGIN

    // Scene references under a key of the caller's choice, taking any light
    // kind; no entry reaches them (scene.cpp).
    kzr_status kzrSceneSetEnvironmentOverride_impl(kzr_scene_t scene, kzr_uint key, kzr_light_t light);
    kzr_status kzrSceneGetEnvironmentOverride_impl(kzr_scene_t scene, kzr_uint key, kzr_light_t* out_light);

    // The image forms of the environment-light override calls: the same
    // slots, holding an image (or null) in place of an environment light. No
    // exported entry reaches them.
    kzr_status kzrEnvironmentLightSetEnvironmentOverride_impl(kzr_light_t light, kzr_uint kind, kzr_image_t image);
    kzr_status kzrEnvironmentLightGetEnvironmentOverride_impl(kzr_light_t light, kzr_uint kind,
                                                              kzr_image_t* out_image);

    // The node of a handle that an operation takes besides its first (the
    // first one names this context as its owner by construction): the checks
    // of NodeChecks.h, and then the handle must belong to this context. A node
    // of another context is refused with -12 "invalid argument type" before
    // anything changes, so no object ever refers to one of another graph.
    template <class T>
    SGNode* RequireOwnNode(T* handle, std::initializer_list<NodeTypes> types) const
    {
        return RequireOwned(RequireNode(handle, types));
    }
    template <class T>
    SGNode* RequireOwnNode(T* handle, NodeTypes type) const
    {
        return RequireOwnNode(handle, {type});
    }
    // The same for a handle that may be null (then null).
    template <class T>
    SGNode* OptionalOwnNode(T* handle, std::initializer_list<NodeTypes> types) const
    {
        return handle ? RequireOwnNode(handle, types) : nullptr;
    }
    template <class T>
    SGNode* OptionalOwnNode(T* handle, NodeTypes type) const
    {
        return OptionalOwnNode(handle, {type});
    }
    // `node` itself when it is null or this context owns it; otherwise the
    // refusal above.
    SGNode* RequireOwned(SGNode* node) const;

    // The work of kzrCreateContext_impl without its handler: returns the new
    // context node or throws, having released everything made on the way.
    SGNode* Create(int apiVersion, const int* pluginIds, size_t pluginIdCount, kzr_creation_flags creationFlags,
                   const kzr_context_properties_t* const* properties, const char* cachePath);

    // Stores `text` as this context's last error (key 311) and tells the
    // engines through the context node's change function. Does nothing while
    // no context node exists. Called only from the catch contract.
    void SetLastError(const std::string& text);

    // Runs a context operation inside the catch contract: failures become the
    // returned status and this context's last-error text; success leaves the
    // last error as it was. Never throws.
    template <class Body>
    kzr_status RunOperation(Body&& body) noexcept
    {
        return RunCatchContract([this](const std::string& text) { SetLastError(text); },
                                std::forward<Body>(body));
    }

    // Tears the context node down so that no engine outlives the nodes it
    // follows: the node-deleted callbacks see the context node whole, then
    // every engine of the context is deleted while all nodes still exist, and
    // only then is the node removed, with notifications off for good (no
    // engine is left to hear them). Objects the host did not delete stay in
    // the graph. Afterwards this object has no context node. An exception of a
    // node-deleted callback propagates and leaves everything in place.
    void DeleteContextNode();

    SGNode* GetContextNode() const { return contextNode; }
    const ParameterDescMap& GetParameterDescs() const { return parameterDescs; }

    // The active engine's holder (KZR_CONTEXT_ACTIVE_PLUGIN); null when none.
    SGRendererHolder GetActivePlugin() const;

    // Where context node `node`, owned by this object, keeps its
    // KZR_NODE_SCENE_GRAPH and KZR_CONTEXT_ACTIVE_PLUGIN values (null for one
    // it lacks or holds with another type). The first call for a node looks
    // both up and, when the node holds both, notes where they live; later
    // calls for the same node read the note. Neither property is replaceable
    // and a set never removes a property, so the places hold for the node's
    // life, and whatever is stored under the keys later (an engine switch)
    // is what the next reader sees. The note goes with the node
    // (ReleaseEnginesAndNode).
    struct ContextValues
    {
        const SGraphPtr* graph = nullptr;
        const SGRendererHolder* activePlugin = nullptr;
    };
    ContextValues ValuesOf(SGNode* node) const
    {
        if (node == notedContextNode) [[likely]]
            return notedValues;
        return NoteValuesOf(node);
    }
    // Forgets the note of ValuesOf, for a context node about to go.
    void ForgetContextValues() const noexcept
    {
        notedContextNode = nullptr;
        notedValues = ContextValues();
    }

    // The process-wide engine registry, the (non-recursive) mutex that guards
    // it and the call tracer every entry reports to. Built at load, in this
    // order, before any entry can run (StartupTables.cpp).
    static PluginManager g_pluginManager;
    static std::mutex g_pluginManager_mutex;
    static KzrTrace2 g_trace2;

private:
    // Deletes every engine of the context node, switches the graph's
    // notifications off and removes the node; this object keeps no node.
    void ReleaseEnginesAndNode(const SGraphPtr& graph) noexcept;

    // The value of `key` on `node` when it holds a T there, else null.
    template <class T>
    static T* FindValue(SGNode* node, uint32_t key) noexcept
    {
        ObrinSG::IProperty* property = node->properties.Find(key);
        if (!property || property->GetTypeId() != ObrinSG::TypeIdOf<T>())
            return nullptr;
        return &static_cast<ObrinSG::Property<T>*>(property)->value;
    }

    // Adds the context node's core properties and the declared parameters.
    void FillContextNode(SGNode* node, const SGRendererMap& engines, kzr_creation_flags creationFlags,
                         const char* cachePath, const SGraphPtr& graph);
    // Applies the host's creation properties (key, value pairs ended by a zero key).
    void ApplyCreationProperties(SGNode* node, const kzr_context_properties_t* const* properties);

    // Looks up, and notes when both are there, what ValuesOf gives.
    ContextValues NoteValuesOf(SGNode* node) const;

    SGNode* contextNode = nullptr;
    // The context node whose values ValuesOf noted (null: none).
    mutable const SGNode* notedContextNode = nullptr;
    mutable ContextValues notedValues;
    ParameterDescMap parameterDescs;
    uint32_t entryMark = 1; // set to 1 when the entry makes the object; not read
    // The id of the next material node made in this context, across all its
    // material systems; a failed creation uses none.
    uint32_t materialNodeIdCounter = 1;
    // Which tile tables name each image (kzrImageSetUDIM, image deletion).
    UdimTileIndex tileIndex;
};
