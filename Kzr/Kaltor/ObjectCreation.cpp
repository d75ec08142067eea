#include "ObjectCreation.h"

#include <memory>

#include "KzrContext.h"
#include "NodeChecks.h"
#include "SetterValues.h"

namespace {

// A shared pointer to `target` that owns nothing: copying and destroying it
// touch no count.
template <class T>
std::shared_ptr<T> Unowned(T* target) noexcept
{
    return std::shared_ptr<T>(std::shared_ptr<void>(), target);
}

// What the initialiser of a new object reads, reached through one pointer
// (the graph calls the initialiser directly).
struct CreationFrame
{
    const CreationReferences& refs;
    const ObjectFill& fill;

    // The graph keeps its notifications off while an initialiser runs, so
    // the frame's own values are stored without the change call, which would
    // reach nobody.
    // Flattened: the four stores are the graph's own first-store paths,
    // which then run without a call each.
    [[gnu::flatten]] void Initialise(SGNode* node) const
    {
        node->properties.SetProperty(KZR_NODE_CONTEXT, refs.contextNode);
        if (fill)
            fill(node);
        node->properties.AddProperty(KZR_NODE_SCENE_GRAPH, Unowned(refs.graph));
        if (refs.holdsActivePlugin)
            node->properties.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, Unowned(refs.activePlugin));
        // Last, so that a failed fill uses up no id.
        node->properties.SetProperty(KZR_OBJECT_UNIQUE_ID, SGUInt(refs.graph->TakeNextUniqueId()));
    }
};

} // namespace

SGNode* CreateObject(const CreationReferences& refs, NodeTypes type, const ObjectFill& fill)
{
    const CreationFrame frame{refs, fill};
    return refs.graph->CreateNode(type, [&frame](SGNode* node) { frame.Initialise(node); },
                                  refs.contextNode->context);
}
