#include "ObjectCreation.h"

#include "KzrContext.h"
#include "NodeChecks.h"
#include "SetterValues.h"

SGNode* RequireContext(kzr_context_t context)
{
    return RequireNode(context, NodeTypes::Context);
}

CreationReferences TakeReferences(SGNode* contextNode, EngineReference engine)
{
    CreationReferences refs;
    refs.contextNode = contextNode;
    refs.graph = contextNode->properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH);
    if (engine == EngineReference::Held) {
        refs.activePlugin = contextNode->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
        refs.holdsActivePlugin = true;
    }
    return refs;
}

SGNode* CreateObject(const CreationReferences& refs, NodeTypes type, const ObjectFill& fill)
{
    SGraph& graph = *refs.graph;
    auto init = [&](SGNode* node) {
        StoreAndNotify(node, KZR_NODE_CONTEXT, refs.contextNode);
        if (fill)
            fill(node);
        node->properties.AddProperty(KZR_NODE_SCENE_GRAPH, SGraphPtr(refs.graph));
        if (refs.holdsActivePlugin)
            node->properties.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder(refs.activePlugin));
        // Last, so that a failed fill uses up no id.
        StoreAndNotify(node, KZR_OBJECT_UNIQUE_ID, SGUInt(graph.TakeNextUniqueId()));
    };
    return graph.CreateNode(type, init, refs.contextNode->context);
}
