// Operations on any object: names, custom pointers and deletion.

#include <string>

#include "IesProfile.h"
#include "ImageTiles.h"
#include "KzrContext.h"
#include "NodeChecks.h"
#include "SetterValues.h"

namespace {

// Deletes an object made by a creator (its graph outlives it), the path every
// deletion of a host's object takes: flattened, so that taking the node out
// of the table and destroying it run without a call each.
[[gnu::flatten]] void DeleteCreatedObject(SGraph& graph, SGNode* node)
{
    graph.DeleteOutlivedNode(node);
}

// Switches the graph's notifications off for the lifetime of the scope and
// back to the state it found at its end, however the scope is left: a graph
// whose context is being torn down keeps them off.
class NotificationsOff
{
public:
    explicit NotificationsOff(SGraph& g)
        : graph(g)
        , previous(g.notificationsEnabled)
    {
        graph.notificationsEnabled = false;
    }
    ~NotificationsOff() { graph.notificationsEnabled = previous; }
    NotificationsOff(const NotificationsOff&) = delete;
    NotificationsOff& operator=(const NotificationsOff&) = delete;

private:
    SGraph& graph;
    const bool previous;
};

constexpr const char* kContextStillHoldsObjects =
    "the context still holds objects: delete them before the context";

} // namespace

kzr_status KzrContext::kzrObjectSetName_impl(void* object, const char* name)
{
    return RunOperation([&] {
        SGNode* node = RequireNode(object);
        if (!name)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null name", node);
        StoreAndNotify(node, KZR_OBJECT_NAME, SGString(name));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrObjectSetCustomPointer_impl(void* object, const void* custom_pointer)
{
    return RunOperation([&] {
        SGNode* node = RequireNode(object);
        // The pointer is the host's own: no engine hears of it.
        const SGraphPtr graph = node->properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH);
        NotificationsOff silent(*graph);
        StoreAndNotify(node, KZR_OBJECT_CUSTOM_PTR, SGConstPtr(custom_pointer));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrObjectGetCustomPointer_impl(void* object, const void** out_custom_pointer)
{
    return RunOperation([&] {
        SGNode* node = RequireNode(object);
        const SGConstPtr stored = node->properties.GetProperty<SGConstPtr>(KZR_OBJECT_CUSTOM_PTR);
        if (!out_custom_pointer)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null result pointer", node);
        *out_custom_pointer = stored;
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrObjectDelete_impl(void* object)
{
    return RunOperation([&] {
        SGNode* node = RequireNode(object);
        // An object's graph outlives it (the context node holds the graph
        // until it is deleted, which it refuses while any object is left), so
        // an object's deletion needs no reference of its own; the context
        // node's deletion takes one (below), as that node may hold the last.
        const SGraphPtr& graphReference = node->properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH);
        SGraph* graph = graphReference.get();
        const bool countsNoGraphReference = graphReference.use_count() == 0;

        // What the node owns outside its properties goes before any engine
        // hears of the deletion.
        switch (node->type) {
        case NodeTypes::IESLight:
            ReleaseIesProfile(node);
            break;
        case NodeTypes::Image:
            tileIndex.RemoveImage(node);
            break;
        case NodeTypes::PostEffect:
            // The detach reports its own failure; deletion goes on regardless.
            if (SGNode* contextNode = GetContextNode()) {
                kzrContextDetachPostEffect_impl(reinterpret_cast<kzr_context_t>(contextNode),
                                                reinterpret_cast<kzr_post_effect_t>(node));
            }
            break;
        default:
            break;
        }

        if (node->type == NodeTypes::Context && node == GetContextNode()) {
            // Held until the node is gone: it may hold the last reference.
            const SGraphPtr held = node->properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH);
            // Every object names this context as its owner and its engines
            // follow them: while any is left, the context stays, so that no
            // handle the host still has leads to freed memory.
            if (graph->nodes.size() > 1)
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kContextStillHoldsObjects, node);
            // The engines go with the context node; this object keeps no node
            // afterwards, which tells the entry to destroy it. A failure leaves
            // the node and this object in place.
            DeleteContextNode();
        } else if (countsNoGraphReference) {
            // A creator's object: the context node holds the graph through
            // the deletion (ObjectCreation.h).
            DeleteCreatedObject(*graph, node);
        } else {
            graph->DeleteNode(node);
        }
        return KZR_SUCCESS;
    });
}
