// Composite operations: the name-keyed inputs, evaluation into a frame buffer and the composite query.
//
// A composite is born with the inputs of its type (OutputObjectDefaults.cpp), none of them
// replaceable: the setters here find the input's key by name and store through the property set,
// which refuses a key the composite lacks ("Property not found") and a value of another type
// ("Property type does not match"). Evaluation is the engine's (ObRenderer::ResolveComposite).

#include <cstdint>
#include <cstring>
#include <utility>

#include "InfoQuery.h"
#include "KzrContext.h"
#include "NodeChecks.h"
#include "StartupTables.h"
#include "SetterValues.h"

namespace {

constexpr const char* kCompositeSource = "Kzr/Kaltor/composite";

#define KZR_COMPOSITE_THROW(code, message, object) \
    throw ObException(kCompositeSource, __LINE__, (code), (message), (object))

// A handle that must name a node of `type`.
SGNode* RequireOfType(const void* handle, NodeTypes type)
{
    if (!handle)
        KZR_COMPOSITE_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
    SGNode* node = AsNode(handle);
    if (node->type != type)
        KZR_COMPOSITE_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid argument type", node);
    return node;
}

SGNode* RequireComposite(const void* handle) { return RequireOfType(handle, NodeTypes::Composite); }

// A node-reference argument: null disconnects; anything else must be a node of `type`.
SGNode* InputNode(const void* handle, NodeTypes type)
{
    return handle ? RequireOfType(handle, type) : nullptr;
}

// The key of a named input; an unknown (or absent) name fails with an empty message.
kzr_composite_info InputKey(const char* name)
{
    kzr_composite_info key = 0;
    if (!LookUpLowerCase(g_compositeInputNames, name, key))
        KZR_COMPOSITE_THROW(KZR_ERROR_INVALID_PARAMETER, "", nullptr);
    return key;
}

// The steps every input setter shares once its argument is checked: find the key, store the value
// with the property set's rules, announce the change.
template <class T>
kzr_status SetInput(SGNode* composite, const char* name, T value)
{
    return StoreAndNotify(composite, InputKey(name), std::move(value));
}

// True when there is a buffer to write into; a buffer smaller than `needed` fails with an empty
// message.
bool BufferReady(size_t needed, size_t size, const void* data)
{
    if (!data)
        return false;
    if (size < needed)
        KZR_COMPOSITE_THROW(KZR_ERROR_INVALID_PARAMETER, "", nullptr);
    return true;
}

// Copies the value of an input into `data` (room for input.GetTypeSize() bytes). An input holds
// a node reference, an unsigned value, an arithmetic operation or four floats.
bool CopyInputValue(const ObrinSG::IProperty& input, void* data)
{
    return CopyPropertyValueIf<SGNode*>(input, data) || CopyPropertyValueIf<SGUInt>(input, data) ||
           CopyPropertyValueIf<kzr_material_node_arithmetic_operation>(input, data) ||
           CopyPropertyValueIf<Kaltor::float3>(input, data);
}

} // namespace

kzr_status KzrContext::kzrCompositeSetInputFb_impl(kzr_composite_t composite, const char* input_name,
                                                   kzr_framebuffer_t input)
{
    return RunOperation([&] {
        SGNode* node = RequireComposite(composite);
        return SetInput(node, input_name, RequireOwned(InputNode(input, NodeTypes::FrameBuffer)));
    });
}

kzr_status KzrContext::kzrCompositeSetInputC_impl(kzr_composite_t composite, const char* input_name,
                                                  kzr_composite_t input)
{
    return RunOperation([&] {
        SGNode* node = RequireComposite(composite);
        return SetInput(node, input_name, RequireOwned(InputNode(input, NodeTypes::Composite)));
    });
}

kzr_status KzrContext::kzrCompositeSetInputLUT_impl(kzr_composite_t composite, const char* input_name,
                                                    kzr_lut_t input)
{
    return RunOperation([&] {
        SGNode* node = RequireComposite(composite);
        return SetInput(node, input_name, RequireOwned(InputNode(input, NodeTypes::LUT)));
    });
}

kzr_status KzrContext::kzrCompositeSetInput4f_impl(kzr_composite_t composite, const char* input_name, kzr_float x,
                                                   kzr_float y, kzr_float z, kzr_float w)
{
    return RunOperation([&] {
        SGNode* node = RequireComposite(composite);
        return SetInput(node, input_name, Kaltor::float3(x, y, z, w));
    });
}

kzr_status KzrContext::kzrCompositeSetInput1u_impl(kzr_composite_t composite, const char* input_name,
                                                   kzr_uint value)
{
    return RunOperation([&] {
        SGNode* node = RequireComposite(composite);
        return SetInput(node, input_name, SGUInt{value});
    });
}

kzr_status KzrContext::kzrCompositeSetInputOp_impl(kzr_composite_t composite, const char* input_name,
                                                   kzr_material_node_arithmetic_operation op)
{
    return RunOperation([&] {
        SGNode* node = RequireComposite(composite);
        return SetInput(node, input_name, op);
    });
}

kzr_status KzrContext::kzrCompositeCompute_impl(kzr_composite_t composite, kzr_framebuffer_t frame_buffer)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireComposite(composite);
        SGNode* target = RequireOwned(InputNode(frame_buffer, NodeTypes::FrameBuffer));
        // Held until the engine returns, so the engine outlives its own call.
        const SGRendererHolder holder =
            contextNode->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
        if (!holder || !holder->renderer)
            KZR_COMPOSITE_THROW(KZR_ERROR_INVALID_OBJECT, "No active compute API set", node);
        // There is nothing to evaluate into without a frame buffer; the engine is not asked.
        if (!target)
            KZR_COMPOSITE_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
        holder->renderer->ResolveComposite(node, target);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrCompositeGetInfo_impl(kzr_composite_t composite, kzr_composite_info key, size_t size,
                                                void* data, size_t* size_ret)
{
    return RunOperation([&]() -> kzr_status {
        SGNode* node = RequireComposite(composite);
        if (key == KZR_OBJECT_NAME) {
            const SGString& name = node->properties.GetProperty<SGString>(KZR_OBJECT_NAME);
            if (BufferReady(name.size() + 1, size, data))
                std::memcpy(data, name.c_str(), name.size() + 1);
            StoreInfoSize(name.size() + 1, size_ret);
            return KZR_SUCCESS;
        }
        // Any key the node holds has a size, internal ones included; a key it lacks is refused.
        const ObrinSG::IProperty& stored = node->properties.GetIProperty(key);
        const size_t needed = stored.GetTypeSize();
        if (BufferReady(needed, size, data)) {
            if (key == KZR_COMPOSITE_TYPE) {
                const kzr_composite_type type = node->properties.GetProperty<kzr_composite_type>(KZR_COMPOSITE_TYPE);
                std::memcpy(data, &type, sizeof type);
            } else if (!TableHasValue(g_compositeInputNames, key) || !CopyInputValue(stored, data)) {
                // A composite holds an input key only when its type has that input.
                KZR_COMPOSITE_THROW(KZR_ERROR_INTERNAL_ERROR, "wrong parameter", node);
            }
        }
        StoreInfoSize(needed, size_ret);
        return KZR_SUCCESS;
    });
}
