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

#include "Renderer/ContextParameters.h"
#include "Renderer/RenderContextNode.h"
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
// A mirror context whose node carries what the core gives a context node:
// every parameter the engine publishes with its default, the output bindings,
// the attached post effects and the current scene. set() stores a value and
// notifies the renderer as a core setter does.
class ParameterContext : public MirrorContext
{
public:
    ParameterContext()
    {
        SGPropertySet& p = node.properties;
        for (const auto& [key, desc] : Tarnel::contextParameters())
        {
            if (p.HasProperty(key))
                continue;
            switch (desc.type)
            {
            case KZR_PARAMETER_TYPE_FLOAT: p.AddProperty(key, desc.GetDefault<float>()); break;
            case KZR_PARAMETER_TYPE_FLOAT2: p.AddProperty(key, desc.GetDefault<Kaltor::float2>()); break;
            case KZR_PARAMETER_TYPE_FLOAT3:
            case KZR_PARAMETER_TYPE_FLOAT4: p.AddProperty(key, desc.GetDefault<Kaltor::float3>()); break;
            case KZR_PARAMETER_TYPE_STRING: p.AddProperty(key, SGString(desc.defaultString)); break;
            case KZR_PARAMETER_TYPE_UINT: p.AddProperty(key, desc.GetDefault<SGUInt>()); break;
            case KZR_PARAMETER_TYPE_ULONG: p.AddProperty(key, desc.GetDefault<SGUInt64>()); break;
            case KZR_PARAMETER_TYPE_LONGLONG: p.AddProperty(key, desc.GetDefault<SGInt64>()); break;
            default: p.AddProperty(key, static_cast<SGPtr>(nullptr)); break;
            }
        }
        p.AddProperty(KZR_CONTEXT_AOV_MAP, SGAovNodeMap());
        p.AddProperty(KZR_CONTEXT_POST_EFFECT_LIST, SGNodeList());
        p.AddProperty(KZR_CONTEXT_SCENE, static_cast<SGNode*>(nullptr));
        p.AddProperty(KZR_OBJECT_NAME, SGString());
    }

    template <class T>
    void set(SGKey key, const T& value, void* data = nullptr)
    {
        node.properties.SetProperty(key, value);
        renderer.OnPropertyChanged(&node, key, data);
    }
    // Binds (or unbinds, with null) an output as the core does.
    void bind(kzr_aov aov, SGNode* frameBuffer)
    {
        node.properties.GetProperty<SGAovNodeMap>(KZR_CONTEXT_AOV_MAP)[aov] = frameBuffer;
        renderer.OnPropertyChanged(&node, KZR_CONTEXT_AOV_MAP, &aov);
    }
    void attach(SGNode* effect)
    {
        node.properties.GetProperty<SGNodeList>(KZR_CONTEXT_POST_EFFECT_LIST).push_back(effect);
        PostEffectListChange change{PostEffectListChange::Attached, effect};
        renderer.OnPropertyChanged(&node, KZR_CONTEXT_POST_EFFECT_LIST, &change);
    }
    void useScene(SGNode* scene) { set(KZR_CONTEXT_SCENE, scene, scene); }

    // A frame buffer of the size in float4 pixels.
    SGNode* frameBuffer(uint32_t w, uint32_t h)
    {
        return create(NodeTypes::FrameBuffer, [&](SGNode* n) {
            n->properties.SetProperty(KZR_FRAMEBUFFER_FORMAT, kzr_framebuffer_format{4, KZR_COMPONENT_TYPE_FLOAT32});
            n->properties.SetProperty(KZR_FRAMEBUFFER_DESC, kzr_framebuffer_desc{w, h});
        });
    }
    Tarnel::RenderContextNode& engineContext()
    {
        return *static_cast<Tarnel::RenderContextNode*>(renderer.getRenderContext());
    }
};
} // namespace tarneltest
