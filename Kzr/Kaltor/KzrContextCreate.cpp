// Context creation: the graph, the engines, the context node and its
// properties, the creation properties and the engines' initialisation.

#include <cstring>

#include "KzrContext.h"
#include "ObRendererEncalps.h"
#include "SimpleImageCache.h"
#include "SetterValues.h"

namespace {

const char* const kVersionMessage =
    "\r\nHuman readable versioning:\r\n"
    "KZR_VERSION_MAJOR_MINOR_REVISION=0x00200107\r\n"
    "KZR_VERSION_BUILD=0x82ef93e4\r\n";

// Creates one engine per listed plug-in id, lets it declare its parameters
// and add templates, and keeps it in `engines`. Ids that are not registered
// and libraries that make no engine are passed over. An id listed again is
// passed over too: the map keeps one engine per id, and making a second one
// only to destroy it would also take the plug-in mutex from under itself.
void CreateEngines(const int* pluginIds, size_t pluginIdCount, const SGraphPtr& graph,
                   ParameterDescMap& parameterDescs, SGRendererMap& engines)
{
    for (size_t i = 0; i < pluginIdCount; ++i) {
        const int id = pluginIds[i];
        if (engines.count(id))
            continue;
        // Declared before the lock: when the engine throws, the mutex is
        // released before the holder, whose destructor takes it again.
        std::shared_ptr<ObRendererEncalps> holder;
        std::lock_guard<std::mutex> lock(KzrContext::g_pluginManager_mutex);
        if (!KzrContext::g_pluginManager.GetPlugin(id, nullptr))
            continue;
        holder = std::make_shared<ObRendererEncalps>(id);
        if (!holder->renderer)
            continue; // a holder without an engine takes no lock on release
        holder->renderer->GetContextParametersList(parameterDescs);
        holder->renderer->InitializeProperties(graph);
        engines.emplace(id, holder);
    }
}

// Adds one declared parameter by its type, initialised from its default.
void AddDeclaredParameter(SGPropertySet& properties, uint32_t key, const ParameterDesc& desc)
{
    switch (desc.type) {
    case KZR_PARAMETER_TYPE_FLOAT:
        properties.AddProperty(key, desc.GetDefault<float>());
        break;
    case KZR_PARAMETER_TYPE_FLOAT2:
        properties.AddProperty(key, desc.GetDefault<Kaltor::float2>());
        break;
    case KZR_PARAMETER_TYPE_FLOAT3:
    case KZR_PARAMETER_TYPE_FLOAT4:
        properties.AddProperty(key, desc.GetDefault<Kaltor::float3>());
        break;
    case KZR_PARAMETER_TYPE_IMAGE:
    case KZR_PARAMETER_TYPE_MATERIAL_NODE:
        properties.AddProperty(key, static_cast<SGNode*>(nullptr));
        break;
    case KZR_PARAMETER_TYPE_STRING:
        properties.AddProperty(key, SGString(desc.defaultString));
        break;
    case KZR_PARAMETER_TYPE_UINT:
        properties.AddProperty(key, desc.GetDefault<SGUInt>());
        break;
    case KZR_PARAMETER_TYPE_ULONG:
        properties.AddProperty(key, desc.GetDefault<SGUInt64>());
        break;
    case KZR_PARAMETER_TYPE_LONGLONG:
        properties.AddProperty(key, desc.GetDefault<SGInt64>());
        break;
    default:
        properties.AddProperty(key, static_cast<SGPtr>(nullptr));
        break;
    }
}

} // namespace

kzr_status KzrContext::kzrCreateContext_impl(int apiVersion, const int* pluginIds, size_t pluginIdCount,
                                             kzr_creation_flags creationFlags,
                                             const kzr_context_properties_t* const* properties,
                                             const char* cachePath, kzr_context_t* out)
{
    return RunCreationContract([&]() -> kzr_status {
        if (!out)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null context out pointer", nullptr);
        SGNode* node = Create(apiVersion, pluginIds, pluginIdCount, creationFlags, properties, cachePath);
        *out = reinterpret_cast<kzr_context_t>(node);
        return KZR_SUCCESS;
    });
}

SGNode* KzrContext::Create(int apiVersion, const int* pluginIds, size_t pluginIdCount,
                           kzr_creation_flags creationFlags, const kzr_context_properties_t* const* properties,
                           const char* cachePath)
{
    if (apiVersion != KZR_API_VERSION)
        KZR_THROW(KZR_ERROR_INVALID_API_VERSION, kVersionMessage, nullptr);
    if (!pluginIds || pluginIdCount == 0)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "bad pluginID list.", nullptr);

    // The graph is declared first so that it goes last: engines that were
    // made but never reached a context node are deleted before it.
    SGraphPtr graph = std::make_shared<SGraph>();
    SGRendererMap engines;
    CreateEngines(pluginIds, pluginIdCount, graph, parameterDescs, engines);

    SGNode* node = graph->CreateNode(NodeTypes::Context, SGraph::InitFunction(), this);
    try {
        StoreAndNotify(node, KZR_OBJECT_UNIQUE_ID, SGUInt(graph->TakeNextUniqueId()));

        FillContextNode(node, engines, creationFlags, cachePath, graph);
        contextNode = node;
        ApplyCreationProperties(node, properties);

        // Every engine follows the scene; the highest id ends active.
        for (auto& [id, holder] : engines) {
            if (!holder->renderer)
                continue;
            holder->renderer->Initialize(node);
            StoreAndNotify(node, KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder(holder));
        }
        const SGRendererHolder& active = node->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
        if (!active || !active->renderer)
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "No compute API plugin loaded!", node);
    } catch (...) {
        // Nothing of a failed context stays reachable: the engines are
        // deleted while the node exists, then the node, then the graph.
        contextNode = node;
        ReleaseEnginesAndNode(graph);
        throw;
    }
    return node;
}

void KzrContext::FillContextNode(SGNode* node, const SGRendererMap& engines, kzr_creation_flags creationFlags,
                                 const char* cachePath, const SGraphPtr& graph)
{
    SGPropertySet& p = node->properties;
    p.AddProperty(KZR_CONTEXT_RENDERER_MAP, SGRendererMap(engines));
    p.AddProperty(KZR_CONTEXT_CREATION_FLAGS, SGUInt(creationFlags));
    p.AddProperty(KZR_CONTEXT_CACHE_PATH, SGString(cachePath ? cachePath : ""));
    p.AddProperty(KZR_NODE_SCENE_GRAPH, SGraphPtr(graph));
    p.AddProperty(KZR_NODE_IMAGE_CACHE, SGImageCachePtr(std::make_shared<SimpleImageCache>(node)));
    p.AddProperty(KZR_CONTEXT_PARAMETER_COUNT, SGUInt(static_cast<uint32_t>(parameterDescs.size())));
    p.AddProperty(KZR_CONTEXT_ACTIVE_PLUGIN, SGRendererHolder());
    p.AddProperty(KZR_CONTEXT_POST_EFFECT_LIST, SGNodeList());
    p.AddProperty(KZR_OBJECT_NAME, SGString());
    p.AddProperty(KZR_CONTEXT_SCENE, static_cast<SGNode*>(nullptr));
    p.AddProperty(KZR_CONTEXT_COMPILE_CALLBACK_FUNC, static_cast<SGPtr>(nullptr));
    p.AddProperty(KZR_CONTEXT_COMPILE_CALLBACK_DATA, static_cast<SGPtr>(nullptr));
    p.AddProperty(KZR_CONTEXT_RENDER_STATUS, SGUInt(0));
    p.AddProperty(KZR_CONTEXT_DEVICE_COUNT, SGUInt(0));
    p.AddProperty(KZR_CONTEXT_AOV_MAP, SGAovNodeMap());
    p.AddProperty(KZR_CONTEXT_TRACING_ENABLED, SGUInt(0));
    p.AddProperty(KZR_CONTEXT_TRACING_PATH, SGString());

    for (const auto& [key, desc] : parameterDescs) {
        if (!p.HasProperty(key))
            AddDeclaredParameter(p, key, desc);
    }
}

void KzrContext::ApplyCreationProperties(SGNode* node, const kzr_context_properties_t* const* properties)
{
    if (!properties)
        return;
    for (size_t i = 0;; i += 2) {
        const uint32_t key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(properties[i]));
        if (key == 0)
            break;
        const void* value = properties[i + 1];
        const uint64_t type = node->properties.GetIProperty(key).GetTypeId();
        if (type == ObrinSG::TypeIdOf<SGUInt>()) {
            node->properties.SetProperty(key, SGUInt(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value))));
        } else if (type == ObrinSG::TypeIdOf<SGPtr>()) {
            node->properties.SetProperty(key, const_cast<SGPtr>(value));
        } else if (type == ObrinSG::TypeIdOf<SGString>() && value) {
            node->properties.SetProperty(key, SGString(static_cast<const char*>(value)));
        } else {
            // Other value types, and a null text, cannot be given this way.
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "bad in_props", node);
        }
        node->NotifyPropertyChanged(key);
    }
}
