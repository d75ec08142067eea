#pragma once

// A core context node as the core makes it, in a graph of its own, with a
// renderer bound to it: the scene-graph callbacks are live, so nodes created
// in `graph` reach the renderer.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ChangeRecords.h>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/Renderer.h"

namespace tarneltest
{
// Runs a change the way the core does and returns the status and text it
// failed with (KZR_SUCCESS and "" when it did not).
inline std::pair<int, std::string> coreFailure(const std::function<void()>& change)
{
    try
    {
        change();
    }
    catch (const ObException& e)
    {
        return {e.GetErrorCode(), e.what()};
    }
    return {KZR_SUCCESS, ""};
}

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

// A bound context that makes nodes the way the core does and deletes what is
// left when it goes, so that every engine object and mesh copy is released.
class MirrorContext : public BoundContext
{
public:
    ~MirrorContext()
    {
        std::vector<SGNode*> rest;
        for (auto& entry : graph->nodes)
            rest.push_back(entry.first);
        for (SGNode* n : rest)
            graph->DeleteNode(n);
    }

    // A node of the type with the schema's values; `init` runs before the
    // renderer hears of it, as the core's initialisers do.
    SGNode* create(NodeTypes type, const std::function<void(SGNode*)>& init = {})
    {
        return graph->CreateNode(type, init, nullptr);
    }
    SGNode* triangle()
    {
        static const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        static const int idx[3] = {0, 1, 2};
        static const int faces[1] = {3};
        return renderer.CreateMesh(v, 3, 12, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, idx, 4,
                                   nullptr, 0, nullptr, nullptr, faces, 1, nullptr);
    }
    // Attaches or detaches as the core does: the set changes, then a notice.
    void change(SGNode* scene, SGKey list, SGNode* member, int32_t op)
    {
        auto& set = scene->properties.GetProperty<SGNodeSet>(list);
        if (op == NodeListChange::Added)
            set.insert(member);
        else
            set.erase(member);
        NodeListChange notice{op, member, scene};
        scene->NotifyPropertyChanged(list, &notice);
    }
    Tarnel::Api& api() { return *renderer.getApi(); }
};
} // namespace tarneltest
