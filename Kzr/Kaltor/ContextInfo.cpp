// The context queries: kzrContextGetInfo (the keys the context answers itself,
// the parameters the engines declared, and the active engine for the rest)
// and kzrContextGetParameterInfo (the declared parameters by index).

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "InfoQuery.h"
#include "KzrContext.h"
#include "NodeChecks.h"

namespace {

// Reads one property of a node. T must name the type the property is stored under, so SGUInt,
// SGString or SGPtr have to be picked key by key. The scene graph's property errors are left to
// pass through, because the catch contract around each operation turns them into a status.
template <class T>
const T& Value(const SGNode* node, uint32_t key)
{
    return node->properties.GetProperty<T>(key);
}

// Returns the engine that answers for the context, and never null: an empty holder and a holder
// without a renderer both throw. Callers can therefore use the result straight away, but should
// ask for it only when they need an engine.
ObRenderer* ActiveEngine(const SGNode* contextNode)
{
    const SGRendererHolder& holder = Value<SGRendererHolder>(contextNode, KZR_CONTEXT_ACTIVE_PLUGIN);
    if (!holder || !holder->renderer)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "No active compute API set", const_cast<SGNode*>(contextNode));
    return holder->renderer;
}

// The node types a KZR_CONTEXT_LIST_CREATED_* key lists; empty for other keys.
std::vector<NodeTypes> ListedTypes(kzr_context_info key)
{
    using N = NodeTypes;
    // An empty result means "not a list key" to kzrContextGetInfo_impl, which then tries the
    // declared parameters. Each list key must therefore return at least one type, or it would be
    // passed on as an unknown key.
    switch (key) {
    case KZR_CONTEXT_LIST_CREATED_CAMERAS: return {N::Camera};
    case KZR_CONTEXT_LIST_CREATED_MATERIALNODES: return {N::MaterialNode};
    case KZR_CONTEXT_LIST_CREATED_LIGHTS:
        return {N::PointLight, N::DirectionalLight, N::SpotLight, N::EnvironmentLight,
                N::SkyLight,   N::IESLight,         N::SphereLight, N::DiskLight};
    case KZR_CONTEXT_LIST_CREATED_SHAPES: return {N::Mesh, N::Instance};
    case KZR_CONTEXT_LIST_CREATED_POSTEFFECTS: return {N::PostEffect};
    case KZR_CONTEXT_LIST_CREATED_HETEROVOLUMES: return {N::HeteroVolume};
    case KZR_CONTEXT_LIST_CREATED_GRIDS: return {N::Grid};
    case KZR_CONTEXT_LIST_CREATED_BUFFERS: return {N::Buffer};
    case KZR_CONTEXT_LIST_CREATED_IMAGES: return {N::Image};
    case KZR_CONTEXT_LIST_CREATED_FRAMEBUFFERS: return {N::FrameBuffer};
    case KZR_CONTEXT_LIST_CREATED_SCENES: return {N::Scene};
    case KZR_CONTEXT_LIST_CREATED_CURVES: return {N::Curve};
    case KZR_CONTEXT_LIST_CREATED_MATERIALSYSTEM: return {N::MaterialSystem};
    case KZR_CONTEXT_LIST_CREATED_COMPOSITE: return {N::Composite};
    case KZR_CONTEXT_LIST_CREATED_LUT: return {N::LUT};
    default: return {};
    }
}

// Every node of the context's graph of one of `types`, in the graph's table
// order; material nodes marked as internal are left out.
std::vector<SGNode*> ListNodes(const SGNode* contextNode, const std::vector<NodeTypes>& types)
{
    // The list is built afresh from the graph on each call. A host that asks for the size first
    // and the data second can see a different count if nodes were created or deleted in between.
    const SGraphPtr& graph = Value<SGraphPtr>(contextNode, KZR_NODE_SCENE_GRAPH);
    std::vector<SGNode*> listed;
    for (const auto& [node, owned] : graph->nodes) {
        if (node == contextNode)
            continue;
        bool wanted = false;
        for (NodeTypes type : types)
            wanted = wanted || node->type == type;
        if (!wanted)
            continue;
        // The type test comes first so that only material nodes are asked for this property; other
        // nodes need not carry it.
        if (node->type == NodeTypes::MaterialNode && Value<bool>(node, ObrinSG::kMaterialNodeHiddenFromList))
            continue;
        listed.push_back(node);
    }
    return listed;
}

// The first range also takes in the CPU's name key, which lies between those of GPU3 and GPU4. The
// second range is separate because the keys of GPU8 to GPU15 do not follow on from GPU7.
bool IsDeviceNameKey(kzr_context_info key)
{
    return (key >= KZR_CONTEXT_GPU0_NAME && key <= KZR_CONTEXT_GPU7_NAME) ||
           (key >= KZR_CONTEXT_GPU8_NAME && key <= KZR_CONTEXT_GPU15_NAME);
}

// Answers a parameter that an engine declared, by its declared type.
// `deviceCheck` reports an empty device name as a missing device.
void AnswerDeclared(const SGNode* node, kzr_context_info key, kzr_parameter_type type, size_t size, void* data,
                    size_t* sizeRet, bool deviceCheck)
{
    switch (type) {
    case KZR_PARAMETER_TYPE_FLOAT:
        AnswerInfoValue(Value<float>(node, key), size, data, sizeRet);
        return;
    case KZR_PARAMETER_TYPE_FLOAT2:
        AnswerInfoValue(Value<Kaltor::float2>(node, key), size, data, sizeRet);
        return;
    case KZR_PARAMETER_TYPE_FLOAT3: {
        // Reported as four floats; the first three are written.
        const Kaltor::float3& value = Value<Kaltor::float3>(node, key);
        // The check and the reported size cover the whole value, so the caller must offer 16 bytes
        // although 12 are written. The last four bytes of the buffer keep what they held.
        if (InfoBufferReady(sizeof value, size, data))
            std::memcpy(data, &value, 3 * sizeof(float));
        StoreInfoSize(sizeof value, sizeRet);
        return;
    }
    case KZR_PARAMETER_TYPE_FLOAT4:
        // Stored in the same four-float type as FLOAT3; here the value is answered whole, with its
        // fourth float.
        AnswerInfoValue(Value<Kaltor::float3>(node, key), size, data, sizeRet);
        return;
    case KZR_PARAMETER_TYPE_STRING: {
        // A string parameter can be declared without the node holding a property for it. Looking
        // it up first gives an empty text in that case instead of a property error.
        const ObrinSG::IProperty* property = node->properties.Find(key);
        const std::string text = property ? Value<SGString>(node, key) : std::string();
        // The text and its size are answered before the device check below. For a missing device
        // the call thus fails, yet the answer has already been given.
        AnswerInfoText(text, size, data, sizeRet);
        // An empty device name: no such device.
        if (deviceCheck && text.empty() && IsDeviceNameKey(key))
            KZR_THROW(KZR_ERROR_UNSUPPORTED, "", const_cast<SGNode*>(node));
        return;
    }
    case KZR_PARAMETER_TYPE_UINT:
        AnswerInfoValue(Value<SGUInt>(node, key), size, data, sizeRet);
        return;
    case KZR_PARAMETER_TYPE_ULONG:
        AnswerInfoValue(Value<SGUInt64>(node, key), size, data, sizeRet);
        return;
    case KZR_PARAMETER_TYPE_LONGLONG:
        AnswerInfoValue(Value<SGInt64>(node, key), size, data, sizeRet);
        return;
    default:
        // Declared types without a case above end as an invalid parameter.
        // kzrContextGetParameterInfo_impl filters the types before it calls, so there they give
        // size 0 instead.
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", const_cast<SGNode*>(node));
    }
}

} // namespace

// Tries four sources in a fixed order: the keys handled in the switch, the lists of created
// objects, the parameters in parameterDescs, and last the active engine. An earlier source hides a
// later one, so a declared parameter that shares its key with a switch case is never reached here.
// Failures are thrown, and RunOperation turns them into the returned status; that is why each
// return in the body is KZR_SUCCESS.
kzr_status KzrContext::kzrContextGetInfo_impl(kzr_context_t context, kzr_context_info key, size_t size, void* data,
                                              size_t* size_ret)
{
    return RunOperation([&]() -> kzr_status {
        const SGNode* node = RequireNode(context, NodeTypes::Context);
        switch (key) {
        case KZR_CONTEXT_CREATION_FLAGS:
        case KZR_CONTEXT_RENDER_STATUS:
        case KZR_CONTEXT_DEVICE_COUNT:
        case KZR_CONTEXT_CPU_THREAD_LIMIT:
        case KZR_CONTEXT_API_VERSION:
        case KZR_CONTEXT_TRACING_ENABLED:
            AnswerInfoValue(Value<SGUInt>(node, key), size, data, size_ret);
            return KZR_SUCCESS;
        case KZR_CONTEXT_CACHE_PATH:
        case KZR_CONTEXT_TRACING_PATH:
        case KZR_OBJECT_NAME:
            AnswerInfoText(Value<SGString>(node, key), size, data, size_ret);
            return KZR_SUCCESS;
        case KZR_CONTEXT_PARAMETER_COUNT:
            // The count is stored as SGUInt but answered as uint64_t, so the host has to offer
            // eight bytes for it, unlike the other integer keys above.
            AnswerInfoValue(uint64_t{Value<SGUInt>(node, key)}, size, data, size_ret);
            return KZR_SUCCESS;
        case KZR_CONTEXT_ACTIVE_PLUGIN:
            // The throw leaves the body, so control does not fall into the scene case.
            KZR_THROW(KZR_ERROR_UNIMPLEMENTED, "", const_cast<SGNode*>(node));
        case KZR_CONTEXT_SCENE:
            AnswerInfoValue(Value<SGNode*>(node, key), size, data, size_ret);
            return KZR_SUCCESS;
        case KZR_CONTEXT_RENDER_UPDATE_CALLBACK_FUNC:
        case KZR_CONTEXT_RENDER_UPDATE_CALLBACK_DATA:
        case KZR_CONTEXT_COMPILE_CALLBACK_FUNC:
        case KZR_CONTEXT_COMPILE_CALLBACK_DATA:
            AnswerInfoValue(Value<SGPtr>(node, key), size, data, size_ret);
            return KZR_SUCCESS;
        case KZR_CONTEXT_RENDER_STATISTICS: {
            kzr_render_statistics statistics{};
            // The engine is looked up only when there is a buffer to fill. When InfoBufferReady
            // returns false the size is still reported, even with no active engine.
            if (InfoBufferReady(sizeof statistics, size, data)) {
                ActiveEngine(node)->GetRenderStatistics(statistics);
                std::memcpy(data, &statistics, sizeof statistics);
            }
            StoreInfoSize(sizeof statistics, size_ret);
            return KZR_SUCCESS;
        }
        case KZR_CONTEXT_ACTIVE_PIXEL_COUNT: {
            uint32_t pixels = 0;
            if (InfoBufferReady(sizeof pixels, size, data)) {
                // The engine fills a local variable and the bytes are copied from there, so it
                // never writes into the host's buffer for this key and that buffer needs no
                // particular alignment.
                ActiveEngine(node)->GetInfo(key, &pixels, sizeof pixels);
                std::memcpy(data, &pixels, sizeof pixels);
            }
            StoreInfoSize(sizeof pixels, size_ret);
            return KZR_SUCCESS;
        }
        default:
            break;
        }

        const std::vector<NodeTypes> listed = ListedTypes(key);
        if (!listed.empty()) {
            const std::vector<SGNode*> nodes = ListNodes(node, listed);
            // The size is in bytes, not nodes: three cameras give 3 * 8 = 24 with 8-byte pointers,
            // and the host divides by the handle size to get the count. A context without such
            // nodes answers 0 bytes and succeeds.
            AnswerInfo(nodes.data(), nodes.size() * sizeof(SGNode*), size, data, size_ret);
            return KZR_SUCCESS;
        }

        const auto declared = parameterDescs.find(key);
        if (declared != parameterDescs.end()) {
            // The true turns on the device check, so an empty device name fails with
            // KZR_ERROR_UNSUPPORTED here.
            AnswerDeclared(node, key, declared->second.type, size, data, size_ret, true);
            return KZR_SUCCESS;
        }

        // Anything else is the active engine's to answer.
        ObRenderer* engine = ActiveEngine(node);
        // The size itself comes from the engine, so unlike the statistics above, even a pure size
        // query throws when no engine is active.
        const size_t needed = engine->GetInfoSize(key);
        if (InfoBufferReady(needed, size, data))
            engine->GetInfo(key, data, size);
        StoreInfoSize(needed, size_ret);
        return KZR_SUCCESS;
    });
}

// Lets a host walk the declared parameters with indices from 0 to the count minus 1, reading id,
// type, description or value of each. Handles and failures are treated as in
// kzrContextGetInfo_impl.
kzr_status KzrContext::kzrContextGetParameterInfo_impl(kzr_context_t context, kzr_int index, kzr_parameter_info info,
                                                       size_t size, void* data, size_t* size_ret)
{
    return RunOperation([&]() -> kzr_status {
        const SGNode* node = RequireNode(context, NodeTypes::Context);
        // The sign is tested before the cast, since a negative index would turn into a huge
        // unsigned one. With no declared parameters, index 0 is refused too, so the std::next
        // below never steps past the last entry.
        if (index < 0 || static_cast<size_t>(index) >= parameterDescs.size())
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", const_cast<SGNode*>(node));
        // The index is a position in the container's iteration order, not a stable id; it can
        // shift when more parameters are declared. Hosts should keep KZR_PARAMETER_ID instead.
        const auto& [key, desc] = *std::next(parameterDescs.begin(), index);

        switch (info) {
        case KZR_PARAMETER_ID:
            AnswerInfoValue(uint32_t{key}, size, data, size_ret);
            return KZR_SUCCESS;
        case KZR_PARAMETER_TYPE:
            AnswerInfoValue(desc.type, size, data, size_ret);
            return KZR_SUCCESS;
        case KZR_PARAMETER_DESCRIPTION:
            AnswerInfoText(desc.description, size, data, size_ret);
            return KZR_SUCCESS;
        case KZR_PARAMETER_VALUE:
            switch (desc.type) {
            case KZR_PARAMETER_TYPE_FLOAT:
            case KZR_PARAMETER_TYPE_FLOAT3:
            case KZR_PARAMETER_TYPE_FLOAT4:
            case KZR_PARAMETER_TYPE_STRING:
            case KZR_PARAMETER_TYPE_UINT:
            case KZR_PARAMETER_TYPE_ULONG:
            case KZR_PARAMETER_TYPE_LONGLONG:
                // The device check is off here, so walking all parameters gives an empty string
                // for an absent device instead of stopping with an error.
                AnswerDeclared(node, key, desc.type, size, data, size_ret, false);
                return KZR_SUCCESS;
            default:
                break; // not reported: size 0
            }
            break;
        default:
            break;
        }
        // Reached for an unknown info and for types whose value is not reported. Both succeed with
        // size 0 and leave the data buffer untouched.
        StoreInfoSize(0, size_ret);
        return KZR_SUCCESS;
    });
}
