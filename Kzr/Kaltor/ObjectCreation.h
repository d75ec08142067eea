#pragma once

// The frame every kzrContextCreate* operation shares. A creator runs, inside
// its catch contract:
//
//     ClearOut(out);                                   // out pointer null first
//     SGNode* contextNode = RequireContext(context);   // "null object" / "invalid argument type"
//     RequireOut(out, contextNode);                    // "null result pointer"
//     ... the kind's own checks and copies of host data ...
//     CreationReferences refs = TakeReferences(contextNode, EngineReference::Held);
//     SGNode* node = CreateObject(refs, NodeTypes::Camera, fillOwnValues);
//     ... the kind's after-steps ...
//     return Deliver(node, out);
//
// or, for a kind without checks or after-steps, CreateSimpleObject(). Every
// node made this way carries, besides its template values and the kind's own
// values: KZR_NODE_CONTEXT (the context node), KZR_NODE_SCENE_GRAPH (the
// graph), KZR_CONTEXT_ACTIVE_PLUGIN (the engine holder active at that moment,
// unless the kind gets none) and KZR_OBJECT_UNIQUE_ID (the graph's next id).
// All of them are stored by the initialiser, with the graph's notifications
// off; the engines learn of the object through their node-created callbacks
// only, with every value in place.

#include <functional>

#include <Kaltor.h>
#include <ObrinSG.h>

#include "KzrContext.h"
#include "ObException.h"

// Whether the new node holds a reference to the active engine. Post effects
// and frame buffers bound to OpenGL textures do not.
enum class EngineReference { Held, NotHeld };

// What a creation reads from the context node: the node itself, its graph
// and, where the kind gets one, the active engine holder. No reference is
// counted: the context node holds the graph and every engine holder (its
// engine map) until it is deleted, which it refuses while any object is left,
// and the creation runs inside an operation on that context.
struct CreationReferences
{
    SGNode* contextNode = nullptr;
    SGraph* graph = nullptr;
    ObRendererEncalps* activePlugin = nullptr; // null when EngineReference::NotHeld
    bool holdsActivePlugin = false;
};

// Stores the kind's own values on the new node (inside the initialiser, with
// notifications off). May be empty.
using ObjectFill = std::function<void(SGNode*)>;

// Writes null through `out` when it is not null.
template <class Handle>
inline void ClearOut(Handle* out) noexcept
{
    if (out)
        *out = nullptr;
}

// Refuses a null out pointer (-12 "null result pointer", object: the context
// node) before anything is made: an object the host never receives could
// never be deleted by it, and would keep its context from being deleted.
template <class Handle>
inline void RequireOut(const Handle* out, SGNode* contextNode)
{
    if (!out)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null result pointer", contextNode);
}

// The context node behind a context handle: -12 "null object" for null, -12
// "invalid argument type" (object: the handle) for a node of another type.
inline SGNode* RequireContext(kzr_context_t context)
{
    return RequireNode(context, NodeTypes::Context);
}

// Reads the context node's KZR_NODE_SCENE_GRAPH and, unless `engine` is
// NotHeld, its KZR_CONTEXT_ACTIVE_PLUGIN (property errors: -23 missing, -22
// another type), as they stand now: where the owning context object noted
// them (KzrContext::ValuesOf), else by look-up. Inline: every creation
// starts here.
inline CreationReferences TakeReferences(SGNode* contextNode, EngineReference engine)
{
    if (const KzrContext* owner = contextNode->context) [[likely]] {
        const KzrContext::ContextValues values = owner->ValuesOf(contextNode);
        if (values.graph && values.activePlugin) [[likely]] {
            if (engine == EngineReference::NotHeld)
                return CreationReferences{contextNode, values.graph->get(), nullptr, false};
            return CreationReferences{contextNode, values.graph->get(), values.activePlugin->get(), true};
        }
    }
    const SGPropertySet& properties = contextNode->properties;
    SGraph* graph = properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH).get();
    if (engine == EngineReference::NotHeld)
        return CreationReferences{contextNode, graph, nullptr, false};
    return CreationReferences{contextNode, graph,
                              properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN).get(), true};
}

// Creates a node of `type` in the graph, owned by the context node's
// KzrContext. The initialiser stores KZR_NODE_CONTEXT, then the kind's own
// values (`fill`), then adds KZR_NODE_SCENE_GRAPH and (where held)
// KZR_CONTEXT_ACTIVE_PLUGIN, and last takes the next unique id. A failure of
// the initialiser or of a node-created callback propagates; the node is then
// not kept.
//
// The node's graph and engine holder are stored as shared pointers that own
// nothing (their use count is 0): the context node owns both for at least as
// long as the object lives (see CreationReferences), so the object's life
// costs no reference count. Whoever needs to keep either beyond the object
// takes it from the context node.
SGNode* CreateObject(const CreationReferences& refs, NodeTypes type, const ObjectFill& fill);

// Writes the node through `out` when it is not null and returns KZR_SUCCESS.
template <class Handle>
inline kzr_status Deliver(SGNode* node, Handle* out) noexcept
{
    if (out)
        *out = reinterpret_cast<Handle>(node);
    return KZR_SUCCESS;
}

// The whole frame for kinds without checks or after-steps of their own.
template <class Handle>
inline kzr_status CreateSimpleObject(kzr_context_t context, NodeTypes type, Handle* out,
                                     const ObjectFill& fill = {}, EngineReference engine = EngineReference::Held)
{
    ClearOut(out);
    SGNode* contextNode = RequireContext(context);
    RequireOut(out, contextNode);
    return Deliver(CreateObject(TakeReferences(contextNode, engine), type, fill), out);
}
