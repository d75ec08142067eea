#pragma once

// A core context node as the core makes it, in a graph of its own, with a
// renderer bound to it: the scene-graph callbacks are live, so nodes created
// in `graph` reach the renderer.
#include <memory>

#include <Kaltor.h>
#include <ObrinSG.h>

#include "Renderer/Renderer.h"

namespace tarneltest
{
class BoundContext
{
public:
    BoundContext()
        : graph(std::make_shared<SGraph>())
        , node(NodeTypes::Context, nullptr)
    {
        SGPropertySet& p = node.properties;
        p.AddProperty(KZR_NODE_SCENE_GRAPH, SGraphPtr(graph));
        p.AddProperty(KZR_CONTEXT_CREATION_FLAGS, SGUInt(KZR_CREATION_FLAGS_ENABLE_CPU));
        p.AddProperty(KZR_CONTEXT_CACHE_PATH, SGString());
        p.AddProperty(KZR_CONTEXT_CPU_THREAD_LIMIT, SGUInt(2));
        p.AddProperty(KZR_CONTEXT_SAMPLER_TYPE, SGUInt(1));
        p.AddProperty(KZR_CONTEXT_COMPILE_CALLBACK_FUNC, static_cast<SGPtr>(nullptr));
        p.AddProperty(KZR_CONTEXT_COMPILE_CALLBACK_DATA, static_cast<SGPtr>(nullptr));
        p.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder());
        node.onPropertyChanged = [](SGNode*, const SGKey&, void*) {};
        renderer.Initialize(&node);
    }
    BoundContext(const BoundContext&) = delete;
    BoundContext& operator=(const BoundContext&) = delete;

    std::shared_ptr<SGraph> graph;
    SGNode node;
    Tarnel::Renderer renderer;
};
} // namespace tarneltest
