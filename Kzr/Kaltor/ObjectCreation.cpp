#include "ObjectCreation.h"

#include <utility>

#include "KzrContext.h"
#include "NodeChecks.h"
#include "SetterValues.h"

SGNode* RequireContext(kzr_context_t context)
{
    return RequireNode(context, NodeTypes::Context);
}

namespace {

// What the initialiser of a new object reads, reached through one pointer
// (the graph calls the initialiser directly).
// With `handedOver`, the node takes the creation's own references to the
// graph and the engine holder (moved in, not copied): from then on the node
// holds them for the rest of the creation, and for its life.
struct CreationFrame
{
    const CreationReferences& refs;
    CreationReferences* handedOver; // `refs` itself when the node takes them over, else null
    const ObjectFill& fill;
    SGraph& graph;

    SGraphPtr GraphReference() const { return handedOver ? std::move(handedOver->graph) : refs.graph; }
    SGRendererHolder EngineReference() const
    {
        return handedOver ? std::move(handedOver->activePlugin) : refs.activePlugin;
    }

    // The graph keeps its notifications off while an initialiser runs, so
    // the frame's own values are stored without the change call, which would
    // reach nobody.
    void Initialise(SGNode* node) const
    {
        node->properties.SetProperty(KZR_NODE_CONTEXT, refs.contextNode);
        if (fill)
            fill(node);
        node->properties.AddProperty(KZR_NODE_SCENE_GRAPH, GraphReference());
        if (refs.holdsActivePlugin)
            node->properties.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, EngineReference());
        // Last, so that a failed fill uses up no id.
        node->properties.SetProperty(KZR_OBJECT_UNIQUE_ID, SGUInt(graph.TakeNextUniqueId()));
    }
};

SGNode* CreateFromFrame(const CreationFrame& frame, NodeTypes type)
{
    const CreationReferences& refs = frame.refs;
    return frame.graph.CreateNode(type, [&frame](SGNode* node) { frame.Initialise(node); },
                                  refs.contextNode->context);
}

} // namespace

SGNode* CreateObject(const CreationReferences& refs, NodeTypes type, const ObjectFill& fill)
{
    return CreateFromFrame(CreationFrame{refs, nullptr, fill, *refs.graph}, type);
}

SGNode* CreateObject(CreationReferences&& refs, NodeTypes type, const ObjectFill& fill)
{
    return CreateFromFrame(CreationFrame{refs, &refs, fill, *refs.graph}, type);
}
