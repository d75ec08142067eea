// The core's questions that only the engine can answer: device names and
// native handles, the active pixel count, a frame buffer's device memory,
// values held by engine shader nodes, the scene's bounds, the material node
// count and the mesh arrays only the engine mesh holds.
#include <algorithm>
#include <cstring>
#include <string>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include <Plugin/CreationFlags.h>
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/MeshHeldArrays.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/Api.h"

namespace Tarnel
{
namespace
{
// Answers two kinds of read-only question: about the context, with a size call followed by a fill
// call, and about a single node. Both context calls test the key in the same order (device name,
// pixel count, native handle) and raise an invalid-parameter error when none matches, so a new key
// has to be added to both. Node questions don't raise that error for a key or node kind they don't
// serve: they return zero or leave the destination untouched.
constexpr const char* kInvalidInfo = "Invalid context info requested";
// The native device memory of a frame buffer.
constexpr uint32_t kFrameBufferMemory = 0x4001;

// The native handles of device 0 by key: backend 0 OpenCL, 2 Metal.
struct NativeHandle
{
    uint32_t key;
    void* (*query)(Api* api, int index, int type);
    int backend;
    const char* failure;
};
// A row fixes both the getter and the backend passed to it, which is how getDevice and
// getCommandQueue each serve two keys.
constexpr NativeHandle kNativeHandles[] = {
    {0x3001, &DevApi::getContext, 0, "TarnelContext: can't get OpenCL Context"},
    {0x3002, &DevApi::getDevice, 0, "TarnelContext: can't get OpenCL device"},
    {0x3003, &DevApi::getCommandQueue, 0, "TarnelContext: can't get OpenCL CommandQueue"},
    {0x6602, &DevApi::getDevice, 2, "TarnelContext: can't get METAL device"},
    {0x6603, &DevApi::getCommandQueue, 2, "TarnelContext: can't get METAL CommandQueue"},
};

const NativeHandle* nativeHandleOf(uint32_t key)
{
    // Null is an ordinary result here: both context calls use it to tell that a key isn't a native
    // handle.
    for (const NativeHandle& handle : kNativeHandles)
        if (handle.key == key)
            return &handle;
    return nullptr;
}

// The engine shader node of a graph material node; null for uber materials.
gm::ShaderNodeBase* shaderNodeOf(SGNode* node)
{
    SGPropertySet& p = node->properties;
    // The kind is tested first, so the shader node property is read only for kind 0.
    if (p.GetProperty<SGInt>(kMaterialKindKey) != 0)
        return nullptr;
    return p.GetProperty<gm::ShaderNodeBase*>(kShaderNodeKey);
}
} // namespace

size_t Renderer::GetInfoSize(kzr_context_info key) const
{
    // The creation flags take part in the match, so the same key can be a device name for one
    // renderer and an unknown key for another.
    if (deviceBitOfNameKey(key, m_creationFlags))
    {
        std::string name;
        GetDeviceName(key, name);
        // Counts the terminating zero: a name of 10 characters reports 11, which is the size
        // GetInfo needs to write it whole.
        return name.size() + 1;
    }
    if (key == KZR_CONTEXT_ACTIVE_PIXEL_COUNT)
        return sizeof(int32_t);
    if (nativeHandleOf(key))
        return sizeof(void*);
    KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kInvalidInfo, m_contextNode);
}

void Renderer::GetInfo(kzr_context_info key, void* data, size_t size) const
{
    if (deviceBitOfNameKey(key, m_creationFlags))
    {
        if (!data)
            return;
        std::string name;
        GetDeviceName(key, name);
        // A short buffer gets a cut but terminated name: with size 5 and a 9-character name, count
        // is min(5, 10) = 5, so 4 characters are copied and the zero goes to index 4.
        const size_t count = std::min(size, name.size() + 1);
        // With size 0 the count - 1 below would wrap round to the largest size_t and the copy
        // would run far out of bounds.
        if (count == 0)
            return;
        std::memcpy(data, name.c_str(), count - 1);
        static_cast<char*>(data)[count - 1] = '\0';
        return;
    }
    if (key == KZR_CONTEXT_ACTIVE_PIXEL_COUNT)
    {
        float count[4] = {};
        if (m_api)
            m_api->get(m_nodeRenderContext, "activecount", count);
        TARNEL_APPLY_CHECK("TarnelContext: can't get the active pixel count", m_contextNode);
        // Unlike a device name or a native handle, a missing or too small destination is an error
        // here.
        if (size < sizeof(int32_t) || !data)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid info size", m_contextNode);
        // The engine hands the count over as a float in the first of four components; the cast
        // drops any fraction.
        const auto value = static_cast<int32_t>(count[0]);
        // Copied bytewise, so the caller's buffer needs no particular alignment.
        std::memcpy(data, &value, sizeof value);
        return;
    }
    if (const NativeHandle* handle = nativeHandleOf(key))
    {
        void* object = handle->query(m_api.get(), 0, handle->backend);
        TARNEL_APPLY_CHECK(handle->failure, m_contextNode);
        // The pointer value itself is copied, not what it points to. A buffer smaller than a
        // pointer is left as it was, without an error.
        if (data && size >= sizeof object)
            std::memcpy(data, &object, sizeof object);
        return;
    }
    KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kInvalidInfo, m_contextNode);
}

size_t Renderer::GetInfoSize(Node* node, uint32_t key) const
{
    if (node && node->type == NodeTypes::Mesh)
        return heldMeshArraySize(node, key);
    // The conditional binds weaker than &&, so all three tests must hold for the pointer size; a
    // null node gives 0.
    return node && node->type == NodeTypes::FrameBuffer && key == kFrameBufferMemory ? sizeof(void*) : 0;
}

void Renderer::GetInfo(Node* node, uint32_t key, void* data, size_t size) const
{
    if (node && node->type == NodeTypes::Mesh)
    {
        writeHeldMeshArray(node, key, data, size);
        return;
    }
    if (!node || node->type != NodeTypes::FrameBuffer || key != kFrameBufferMemory)
        return;
    EngineNode* frameBuffer = engineNodeOf(node);
    // A frame buffer whose creation failed still has a null engine node. The answer is then a null
    // pointer written to the caller, not an untouched buffer.
    void* memory = frameBuffer && m_api ? DevApi::getMemObj(m_api.get(), frameBuffer, 0) : nullptr;
    if (data && size >= sizeof memory)
        std::memcpy(data, &memory, sizeof memory);
}

uint32_t Renderer::GetUint(Node* node, uint32_t /*key*/) const
{
    const auto type = node->properties.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE);
    // The slot that holds each kind's mode.
    int slot = -1;
    // Picks the input slot and also filters: every other node type returns here, so the initial -1
    // never reaches getInputCode.
    switch (type)
    {
    case KZR_MATERIAL_NODE_ARITHMETIC: slot = 4; break;
    case KZR_MATERIAL_NODE_INPUT_LOOKUP:
    case KZR_MATERIAL_NODE_UV_PROCEDURAL:
    case KZR_MATERIAL_NODE_TRANSFORM: slot = 0; break;
    default: return 0;
    }
    const gm::ShaderNodeBase* shader = shaderNodeOf(node);
    if (!shader)
        return 0;
    const uint32_t code = shader->getInputCode(slot);
    // The default can only be the transform type, because the switch above let just four types
    // through. A type added there needs its own case here, or its code would be converted as a
    // transform.
    switch (type)
    {
    case KZR_MATERIAL_NODE_ARITHMETIC: return TarneltoKZR_arithmeticOp(static_cast<ArithmeticOps>(code));
    case KZR_MATERIAL_NODE_INPUT_LOOKUP: return TarneltoKZR_lookup(static_cast<InputLookups>(code));
    case KZR_MATERIAL_NODE_UV_PROCEDURAL: return TarneltoKZR_uvtype(static_cast<UvProceduralTypes>(code));
    default: return TarneltoKZR_MaterialTransform(static_cast<TransformTypes>(code));
    }
}

Renderer::float3 Renderer::GetFloat4(Node* node, uint32_t /*key*/) const
{
    // The key is ignored; the node's type alone decides. Zeros stand for any other type and for a
    // node without a shader, so a caller can't tell these from a constant whose value is zero.
    if (node->properties.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE) !=
        KZR_MATERIAL_NODE_CONSTANT_TEXTURE)
        return float3(0.0f, 0.0f, 0.0f, 0.0f);
    const gm::ShaderNodeBase* shader = shaderNodeOf(node);
    if (!shader)
        return float3(0.0f, 0.0f, 0.0f, 0.0f);
    return float3(shader->getInputFloat(0), shader->getInputFloat(1), shader->getInputFloat(2),
                  shader->getInputFloat(3));
}

void Renderer::GetSceneAABB(float* destination) const
{
    if (m_api && destination)
        m_api->getWorldAabb(destination);
}

uint32_t Renderer::GetMaterialSystemSize() const
{
    // A dynamic_cast of null is null, so a missing engine and a material system of another class
    // both end in 0.
    auto* graph = dynamic_cast<GraphMaterialSystem*>(m_api ? DevApi::getMaterialSystem(m_api.get()) : nullptr);
    return graph ? static_cast<uint32_t>(graph->getMaterialNodeSize()) : 0;
}
} // namespace Tarnel
