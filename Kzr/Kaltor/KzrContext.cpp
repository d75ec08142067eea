#include "KzrContext.h"
#include "SetterValues.h"

void KzrContext::SetLastError(const std::string& text)
{
    if (!contextNode)
        return;
    StoreAndNotify(contextNode, KZR_CONTEXT_LAST_ERROR_MESSAGE, SGString(text));
}

SGRendererHolder KzrContext::GetActivePlugin() const
{
    if (!contextNode)
        return nullptr;
    return contextNode->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
}

KzrContext::ContextValues KzrContext::NoteValuesOf(SGNode* node) const
{
    const ContextValues found{FindValue<SGraphPtr>(node, KZR_NODE_SCENE_GRAPH),
                              FindValue<SGRendererHolder>(node, KZR_CONTEXT_ACTIVE_PLUGIN)};
    // Only a node with both is noted: for one without, the caller looks up
    // what is missing, which gives the property's error, and finds a value
    // added later.
    if (found.graph && found.activePlugin) {
        notedValues = found;
        notedContextNode = node;
    }
    return found;
}

void KzrContext::DeleteContextNode()
{
    if (!contextNode)
        return;
    SGNode* node = contextNode;
    // Keeps the graph alive until the node is gone: the node may hold the
    // last reference to it.
    SGraphPtr graph = node->properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH);

    // The engines hear of the deletion while the node is whole.
    if (graph->notificationsEnabled) {
        const size_t count = graph->nodeDeletedCallbacks.size();
        for (size_t i = 0; i < count && i < graph->nodeDeletedCallbacks.size(); ++i) {
            if (!graph->nodeDeletedCallbacks[i].Admits(node->type))
                continue;
            SGraph::NodeFunction callback = graph->nodeDeletedCallbacks[i].onNode;
            callback(node);
        }
    }
    ReleaseEnginesAndNode(graph);
}

void KzrContext::ReleaseEnginesAndNode(const SGraphPtr& graph) noexcept
{
    SGNode* node = contextNode;
    contextNode = nullptr;
    ForgetContextValues();

    // Every engine goes while all nodes still exist. Object nodes may keep
    // their holders alive; those holders are empty from now on.
    if (auto* engines = FindValue<SGRendererMap>(node, KZR_CONTEXT_RENDERER_MAP)) {
        for (auto& [id, holder] : *engines) {
            if (holder)
                holder->ReleaseRenderer();
        }
    }
    if (auto* active = FindValue<SGRendererHolder>(node, KZR_CONTEXT_ACTIVE_PLUGIN)) {
        if (*active)
            (*active)->ReleaseRenderer();
    }

    // No engine is left to hear anything of this graph, and the callbacks
    // they appended point at deleted objects.
    graph->notificationsEnabled = false;
    graph->DeleteNode(node);
}


SGNode* KzrContext::RequireOwned(SGNode* node) const
{
    if (node && node->context != this)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid argument type", node);
    return node;
}
