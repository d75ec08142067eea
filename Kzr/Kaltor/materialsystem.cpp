// Material-system and material-node operations: the material system size and query, node creation,
// node inputs and node queries.
//
// The core keeps no table of material node kinds or inputs: the active engine publishes the kinds
// it builds on each material system (key 0x1100) and adds the inputs of every new material node,
// with their value types and defaults, listing their keys under the node's input list. The
// operations here check handles, store values with the scene graph's set rules and announce them.

#include <cstdint>
#include <cstring>
#include <utility>

#include <SchemaKeys.h>

#include "InfoQuery.h"
#include "KzrContext.h"
#include "NodeChecks.h"
#include "ObjectCreation.h"
#include "SetterValues.h"

namespace {

constexpr const char* kInvalidNodeInfo = "Invalid material node info requested";

SGNode* MaterialNode(kzr_material_node_t node) { return RequireNode(node, NodeTypes::MaterialNode); }

// Stores `value` under the input `key` of a material node and tells the engine. The key must be
// one the engine gave the node: SetProperty refuses a missing key ("Property not found") and a
// value type the input may not take ("Property type does not match") before anything changes.
// The two node references the core keeps on every material node, its context and its material
// system, are no inputs, nor is the node's unique id: they are refused whatever the value.
template <class T>
kzr_status SetInput(SGNode* node, kzr_material_node_input key, T value)
{
    if (key == KZR_NODE_CONTEXT || key == KZR_MATERIAL_NODE_SYSTEM || key == KZR_OBJECT_UNIQUE_ID)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "not a material node input", node);
    return StoreAndNotify(node, key, std::move(value));
}

// The value kind of an input as kzrMaterialNodeGetInputInfo reports it: node references by the
// type of the node they name (a null reference counts as a material-node input).
kzr_uint InputValueKind(const ObrinSG::IProperty& input)
{
    const uint64_t type = input.GetTypeId();
    if (type == ObrinSG::TypeIdOf<SGNode*>()) {
        const SGNode* target = static_cast<const ObrinSG::Property<SGNode*>&>(input).value;
        if (!target || target->type == NodeTypes::MaterialNode)
            return KZR_MATERIAL_NODE_INPUT_TYPE_NODE;
        if (target->type == NodeTypes::Image)
            return KZR_MATERIAL_NODE_INPUT_TYPE_IMAGE;
        if (target->type == NodeTypes::Buffer)
            return KZR_MATERIAL_NODE_INPUT_TYPE_BUFFER;
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid value type", nullptr);
    }
    if (type == ObrinSG::TypeIdOf<Kaltor::float3>())
        return KZR_MATERIAL_NODE_INPUT_TYPE_FLOAT4;
    if (type == ObrinSG::TypeIdOf<SGUInt>())
        return KZR_MATERIAL_NODE_INPUT_TYPE_UINT;
    KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", nullptr);
}

// Copies an input's value into `data`, which holds at least input.GetTypeSize() bytes.
void CopyInputValue(const ObrinSG::IProperty& input, void* data)
{
    const uint64_t type = input.GetTypeId();
    if (type == ObrinSG::TypeIdOf<SGNode*>()) {
        SGNode* target = static_cast<const ObrinSG::Property<SGNode*>&>(input).value;
        std::memcpy(data, &target, sizeof target);
    } else if (type == ObrinSG::TypeIdOf<Kaltor::float3>()) {
        const Kaltor::float3& v = static_cast<const ObrinSG::Property<Kaltor::float3>&>(input).value;
        const float xyzw[4] = {v.x, v.y, v.z, v.w};
        std::memcpy(data, xyzw, sizeof xyzw);
    } else if (type == ObrinSG::TypeIdOf<SGUInt>()) {
        const SGUInt value = static_cast<const ObrinSG::Property<SGUInt>&>(input).value;
        std::memcpy(data, &value, sizeof value);
    } else {
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", nullptr);
    }
}

} // namespace

// ---- Material systems --------------------------------------------------------------------------

kzr_status KzrContext::kzrMaterialSystemGetSize_impl(kzr_context_t context, kzr_uint* size)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireNode(context);
        if (!size)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "", nullptr);
        // Held until the engine has answered.
        const SGRendererHolder holder = node->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
        if (!holder || !holder->renderer)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "No active compute API set", node);
        *size = holder->renderer->GetMaterialSystemSize();
        return KZR_SUCCESS;
    });
}

// A material system answers no key: the call succeeds and writes nothing.
kzr_status KzrContext::kzrMaterialSystemGetInfo_impl(kzr_material_system_t /*system*/,
                                                     kzr_material_system_info /*key*/, size_t /*size*/,
                                                     void* /*data*/, size_t* /*size_ret*/)
{
    return KZR_SUCCESS;
}

kzr_status KzrContext::kzrMaterialSystemCreateNode_impl(kzr_material_system_t system, kzr_material_node_type type,
                                                        kzr_material_node_t* out_node)
{
    return RunOperation([&]() -> kzr_status {
        if (out_node)
            *out_node = nullptr;
        SGNode* systemNode = RequireNode(system, NodeTypes::MaterialSystem);
        // Refused before anything is made, so that no node is created that the caller cannot reach.
        if (!out_node)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null result pointer", systemNode);

        // The context node holds the graph and the engine holder while the node is made.
        const CreationReferences refs = TakeReferences(RequireNode(GetContextNode()), EngineReference::Held);
        const SGMaterialNodeTypeSet& supported =
            systemNode->properties.GetProperty<SGMaterialNodeTypeSet>(KZR_MATERIAL_SYSTEM_NODE_TYPES);
        if (supported.count(type) == 0)
            KZR_THROW(KZR_ERROR_UNSUPPORTED, "Requested material node type not supported by current plugin",
                      systemNode);

        // The notifications of the initialiser reach no engine (the graph keeps them off while it
        // runs); the engine learns of the node from its node-created callback, with every value
        // in place, and adds the inputs of the kind there.
        const SGUInt id = materialNodeIdCounter;
        SGNode* node = CreateObject(refs, NodeTypes::MaterialNode, [&](SGNode* n) {
            StoreAndNotify(n, KZR_MATERIAL_NODE_SYSTEM, systemNode);
            StoreAndNotify(n, KZR_MATERIAL_NODE_TYPE, type);
            StoreAndNotify(n, KZR_MATERIAL_NODE_ID, id);
        });
        // Only a node that exists uses up an id.
        ++materialNodeIdCounter;
        *out_node = reinterpret_cast<kzr_material_node_t>(node);
        return KZR_SUCCESS;
    });
}

// ---- Material-node inputs ----------------------------------------------------------------------

kzr_status KzrContext::kzrMaterialNodeSetInputNByKey_impl(kzr_material_node_t node, kzr_material_node_input key,
                                                          kzr_material_node_t input)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* target = MaterialNode(node);
        // Any node of this context may be connected here, or none.
        SGNode* connected = RequireOwned(AsNode(input));
        // A link an engine refuses (one that would close a cycle) is not kept: the input takes
        // back the node or the number it held, and the engines hear of it again, before the
        // refusal returns.
        const ObrinSG::IProperty* held = target->properties.Find(key);
        const uint64_t heldType = held ? held->GetTypeId() : 0;
        const bool heldNode = heldType == ObrinSG::TypeIdOf<SGNode*>();
        SGNode* previousNode = heldNode ? static_cast<const ObrinSG::Property<SGNode*>*>(held)->value : nullptr;
        const bool heldColour = heldType == ObrinSG::TypeIdOf<Kaltor::float3>();
        const Kaltor::float3 previousColour =
            heldColour ? static_cast<const ObrinSG::Property<Kaltor::float3>*>(held)->value : Kaltor::float3();
        const bool heldUint = heldType == ObrinSG::TypeIdOf<SGUInt>();
        const SGUInt previousUint = heldUint ? static_cast<const ObrinSG::Property<SGUInt>*>(held)->value : SGUInt(0);
        try {
            return SetInput(target, key, connected);
        } catch (...) {
            const ObrinSG::IProperty* stored = target->properties.Find(key);
            const bool linkStored = stored && stored->GetTypeId() == ObrinSG::TypeIdOf<SGNode*>() &&
                                    static_cast<const ObrinSG::Property<SGNode*>*>(stored)->value == connected;
            if (linkStored && !(heldNode && previousNode == connected) && (heldNode || heldColour || heldUint)) {
                if (heldNode)
                    target->properties.SetProperty(key, previousNode);
                else if (heldColour)
                    target->properties.SetProperty(key, previousColour);
                else
                    target->properties.SetProperty(key, previousUint);
                try {
                    target->NotifyPropertyChanged(key, nullptr);
                } catch (...) {
                    // The refusal is what the caller hears.
                }
            }
            throw;
        }
    });
}

kzr_status KzrContext::kzrMaterialNodeSetInputFByKey_impl(kzr_material_node_t node, kzr_material_node_input key,
                                                          kzr_float x, kzr_float y, kzr_float z, kzr_float w)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* target = MaterialNode(node);
        return SetInput(target, key, Kaltor::float3(x, y, z, w));
    });
}

kzr_status KzrContext::kzrMaterialNodeSetInputUByKey_impl(kzr_material_node_t node, kzr_material_node_input key,
                                                          kzr_uint value)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* target = MaterialNode(node);
        return SetInput(target, key, SGUInt(value));
    });
}

kzr_status KzrContext::kzrMaterialNodeSetInputImageDataByKey_impl(kzr_material_node_t node,
                                                                  kzr_material_node_input key, kzr_image_t image)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* target = MaterialNode(node);
        return SetInput(target, key, OptionalOwnNode(image, NodeTypes::Image));
    });
}

kzr_status KzrContext::kzrMaterialNodeSetInputBufferDataByKey_impl(kzr_material_node_t node,
                                                                   kzr_material_node_input key, kzr_buffer_t buffer)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* target = MaterialNode(node);
        return SetInput(target, key, OptionalOwnNode(buffer, NodeTypes::Buffer));
    });
}

// Ids need not be unique, and the context's counter does not follow them.
kzr_status KzrContext::kzrMaterialNodeSetID_impl(kzr_material_node_t node, kzr_uint id)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* target = MaterialNode(node);
        StoreAndNotify(target, KZR_MATERIAL_NODE_ID, SGUInt(id));
        return KZR_SUCCESS;
    });
}

// ---- Material-node queries ---------------------------------------------------------------------

kzr_status KzrContext::kzrMaterialNodeGetInfo_impl(kzr_material_node_t node, kzr_material_node_info key,
                                                   size_t size, void* data, size_t* size_ret)
{
    return RunOperation([&]() -> kzr_status {
        const SGNode* target = MaterialNode(node);
        const SGPropertySet& properties = target->properties;
        switch (key) {
        case KZR_MATERIAL_NODE_TYPE:
            AnswerInfoValue(properties.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE), size, data,
                            size_ret);
            break;
        case KZR_MATERIAL_NODE_INPUT_COUNT: {
            const uint64_t count = properties.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys).size();
            AnswerInfoValue(count, size, data, size_ret);
            break;
        }
        case KZR_MATERIAL_NODE_ID:
            AnswerInfoValue(properties.GetProperty<SGUInt>(KZR_MATERIAL_NODE_ID), size, data, size_ret);
            break;
        case KZR_OBJECT_NAME:
            AnswerInfoText(properties.GetProperty<SGString>(KZR_OBJECT_NAME), size, data, size_ret);
            break;
        default:
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kInvalidNodeInfo, const_cast<SGNode*>(target));
        }
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrMaterialNodeGetInputInfo_impl(kzr_material_node_t node, kzr_int input_index,
                                                        kzr_material_node_input_info key, size_t size, void* data,
                                                        size_t* size_ret)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* target = MaterialNode(node);
        const SGPropertySet& properties = target->properties;
        // Read afresh on every call: the engine owns the list.
        const SGUIntVector& inputs = properties.GetProperty<SGUIntVector>(ObrinSG::kMaterialNodeInputKeys);
        if (input_index < 0 || static_cast<uint64_t>(input_index) >= inputs.size())
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kInvalidNodeInfo, target);
        const kzr_material_node_input inputKey = inputs[static_cast<size_t>(input_index)];

        switch (key) {
        case KZR_MATERIAL_NODE_INPUT_NAME:
            // An input is named by its key.
            AnswerInfoValue(SGUInt(inputKey), size, data, size_ret);
            break;
        case KZR_MATERIAL_NODE_INPUT_TYPE:
            if (InfoBufferReady(sizeof(kzr_uint), size, data)) {
                const kzr_uint kind = InputValueKind(properties.GetIProperty(inputKey));
                std::memcpy(data, &kind, sizeof kind);
            }
            StoreInfoSize(sizeof(kzr_uint), size_ret);
            break;
        case KZR_MATERIAL_NODE_INPUT_VALUE: {
            const ObrinSG::IProperty& input = properties.GetIProperty(inputKey);
            const size_t needed = input.GetTypeSize();
            if (InfoBufferReady(needed, size, data))
                CopyInputValue(input, data);
            StoreInfoSize(needed, size_ret);
            break;
        }
        default:
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kInvalidNodeInfo, target);
        }
        return KZR_SUCCESS;
    });
}
