#pragma once

// A context node made straight through a scene graph, owned by a context
// object without an engine: enough for the creators and setters, which reach
// the engines only through the graph's (here empty) callback lists. With an
// image cache, image creation decodes through it and no engine keeps the
// pixels, so each image's pixel array is released when its creation returns.

#include <memory>
#include <vector>

#include <Kaltor.h>
#include <KzrContext.h>
#include <SimpleImageCache.h>

struct BareContext
{
    explicit BareContext(bool withImageCache = false)
    {
        graph = std::make_shared<SGraph>();
        node = graph->CreateNode(
            NodeTypes::Context,
            [this, withImageCache](SGNode* n) {
                n->properties.AddProperty(KZR_NODE_SCENE_GRAPH, graph);
                n->properties.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder());
                if (withImageCache)
                    n->properties.AddProperty(KZR_NODE_IMAGE_CACHE,
                                              SGImageCachePtr(std::make_shared<SimpleImageCache>(n)));
            },
            &owner);
    }

    // Objects hold the graph: they go first, then the context node, which
    // holds it too, by hand.
    ~BareContext()
    {
        std::vector<SGNode*> objects;
        for (const auto& entry : graph->nodes) {
            if (entry.first != node)
                objects.push_back(entry.first);
        }
        for (SGNode* object : objects)
            graph->DeleteNode(object);
        graph->DeleteNode(node);
    }

    BareContext(const BareContext&) = delete;
    BareContext& operator=(const BareContext&) = delete;

    kzr_context_t Handle() const { return reinterpret_cast<kzr_context_t>(node); }

    KzrContext owner;
    SGraphPtr graph;
    SGNode* node = nullptr;
};

// The bytes of the values of a camera's template: what a plain record of a
// camera holds, for the benchmarks that compare objects with plain records.
inline size_t PlainCameraRecordBytes(const SGraph& graph)
{
    size_t bytes = 0;
    for (const auto& entry : *graph.templates.Find(NodeTypes::Camera))
        bytes += entry.second->GetTypeSize();
    return bytes;
}
