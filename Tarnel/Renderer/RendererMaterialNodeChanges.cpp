// The material-node branch of the property-changed callback: a core material
// input becomes a connection or a value on the engine shader node (graph
// nodes) or a parameter of the engine uber material, through the material
// input index map.
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "DataBuffer/DataBuffer.h"
#include "DataBuffer/DataBufferManager.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/PrincipledMaterial.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/MaterialInputIndexMap.h"
#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"
#include "Tarnel/MaterialHelpers.h"
#include "Tarnel/ShaderNodeHelpers.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace Tarnel
{
namespace
{
constexpr uint32_t kMaterialsChanged = 0x8;
constexpr uint32_t kTexturesChanged = 0x20;
constexpr int kSamplerDataSlot = 0;
constexpr int kArithmeticOpSlot = 4;
constexpr int kModeSlot = 0;
constexpr const char* kCannotApply = "can't apply the setting";

template <class T>
bool holds(const ObrinSG::IProperty& property)
{
    return property.GetTypeId() == ObrinSG::TypeIdOf<T>();
}

bool isUber(SGNode* materialNode) { return materialNode->properties.GetProperty<SGInt>(kMaterialKindKey) != 0; }

gm::ShaderNodeBase* shaderOf(SGNode* materialNode)
{
    return materialNode->properties.GetProperty<gm::ShaderNodeBase*>(kShaderNodeKey);
}

// The engine input index of a core input of a material node type; an input
// without one is refused.
uint32_t inputIndexOrThrow(uint32_t type, unsigned key, SGNode* contextNode)
{
    const uint32_t index = GetTarnelPropertyIndexFromKZR(type, key);
    if (index == kNoMaterialInputIndex)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kCannotApply, contextNode);
    return index;
}

PrincipledMaterial* uberOf(SGNode* materialNode)
{
    return dynamic_cast<PrincipledMaterial*>(materialNode->properties.GetProperty<Tarnel::Node*>(kShaderNodeKey));
}
} // namespace

void Renderer::onMaterialNodeChanged(Node* materialNode, unsigned key, void*)
{
    switch (key)
    {
    case KZR_OBJECT_NAME:
        // Only graph nodes take the name; an uber material keeps its own.
        if (!isUber(materialNode))
            if (gm::ShaderNodeBase* shader = shaderOf(materialNode))
                shader->setName(materialNode->properties.GetProperty<SGString>(KZR_OBJECT_NAME).c_str());
        return;
    case KZR_MATERIAL_NODE_ID: return;
    default: break;
    }
    if (isUber(materialNode))
        OnMaterialNodePropertyChanged_Uber(materialNode, key);
    else
        OnMaterialNodePropertyChanged(materialNode, key);
}

void Renderer::OnMaterialNodePropertyChanged(Node* materialNode, unsigned key)
{
    Api* api = m_api.get();
    SGPropertySet& p = materialNode->properties;
    // The node must belong to a material system.
    p.GetProperty<SGNode*>(KZR_MATERIAL_NODE_SYSTEM);
    const uint32_t type = p.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE);
    gm::ShaderNodeBase* shader = shaderOf(materialNode);
    if (!shader)
        return;
    auto* graphs = dynamic_cast<GraphMaterialSystem*>(DevApi::getMaterialSystem(api));
    const ObrinSG::IProperty& value = p.GetIProperty(key);

    auto indexOrThrow = [&] { return static_cast<int>(inputIndexOrThrow(type, key, m_contextNode)); };

    if (holds<SGUInt>(value))
    {
        const SGUInt v = p.GetProperty<SGUInt>(key);
        if (type == KZR_MATERIAL_NODE_BLEND && key == KZR_MATERIAL_INPUT_APPLYSURFACE)
        {
            m_connectToSurface = v != 0;
            return;
        }
        if (type == KZR_MATERIAL_NODE_ARITHMETIC && key == KZR_MATERIAL_INPUT_OP)
            shader->setInputCode(kArithmeticOpSlot, KZRtoTarnel_arithmeticOp(
                                                        static_cast<kzr_material_node_arithmetic_operation>(v)));
        else if (type == KZR_MATERIAL_NODE_INPUT_LOOKUP)
            shader->setInputCode(kModeSlot, KZRtoTarnel_lookup(v));
        else if (type == KZR_MATERIAL_NODE_UV_PROCEDURAL && key == KZR_MATERIAL_INPUT_UV_TYPE)
            shader->setInputCode(kModeSlot, KZRtoTarnel_uvtype(v));
        else if (type == KZR_MATERIAL_NODE_TRANSFORM && key == KZR_MATERIAL_INPUT_OP)
            shader->setInputCode(kModeSlot, KZRtoTarnel_MaterialTransform(v));
        else
            return;
        DevApi::setDirty(api, kMaterialsChanged);
        return;
    }

    if (holds<Kaltor::float3>(value))
    {
        const Kaltor::float3 v = p.GetProperty<Kaltor::float3>(key);
        if (type == KZR_MATERIAL_NODE_CONSTANT_TEXTURE && key == KZR_MATERIAL_INPUT_VALUE)
        {
            setShaderInput(shader, v.x, v.y, v.z, v.w);
            DevApi::setDirty(api, kMaterialsChanged);
            return;
        }
        const int index = indexOrThrow();
        // A vector input is carried by a constant node of its own, made once
        // per (node, input) and updated in place afterwards.
        auto& constants = m_extraShaderNodes[shader];
        gm::ShaderNodeBase*& constant = constants[static_cast<uint32_t>(index)];
        if (!constant)
        {
            auto* made = static_cast<gm::ShaderNodeBase*>(createShaderNode("", NODE_CONSTANT_TEXTURE));
            if (!made)
            {
                constants.erase(static_cast<uint32_t>(index));
                if (constants.empty())
                    m_extraShaderNodes.erase(shader);
                KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kCannotApply, m_contextNode);
            }
            if (graphs)
                graphs->pushBack(made); // the system takes the creating reference
            constant = made;
        }
        setShaderInput(constant, v.x, v.y, v.z, v.w);
        shader->connectInput(index, constant);
        DevApi::setDirty(api, kMaterialsChanged);
        return;
    }

    if (!holds<SGNode*>(value))
        return;
    SGNode* input = p.GetProperty<SGNode*>(key);
    if (!input)
    {
        const bool sampler = type == KZR_MATERIAL_NODE_IMAGE_TEXTURE || type == KZR_MATERIAL_NODE_BUFFER_SAMPLER;
        if (sampler && key == KZR_MATERIAL_INPUT_DATA)
        {
            linkSamplerData(shader, nullptr);
            DevApi::setDirty(api, kTexturesChanged);
        }
        shader->connectInput(indexOrThrow(), nullptr);
        DevApi::setDirty(api, kMaterialsChanged);
        return;
    }
    switch (input->type)
    {
    case NodeTypes::Image:
        if (type != KZR_MATERIAL_NODE_IMAGE_TEXTURE)
            return;
        linkSamplerData(shader, engineNodeOf(input));
        DevApi::setDirty(api, kMaterialsChanged | kTexturesChanged);
        return;
    case NodeTypes::Buffer:
        if (type != KZR_MATERIAL_NODE_BUFFER_SAMPLER)
            return;
        linkSamplerData(shader, engineNodeOf(input));
        DevApi::setDirty(api, kMaterialsChanged | kTexturesChanged);
        return;
    case NodeTypes::MaterialNode:
    {
        const int index = indexOrThrow();
        gm::ShaderNodeBase* source = nullptr;
        if (isUber(input))
        {
            if (PrincipledMaterial* uber = uberOf(input))
                source = m_connectToSurface ? uber->getSurfaceRoot() : uber->getVolumeRoot();
        }
        else
            source = shaderOf(input);
        // A link the shader node refuses (the node itself, or one that would
        // close a cycle) is not made, and the caller hears so.
        if (!shader->connectInput(index, source))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, kCannotApply, m_contextNode);
        DevApi::setDirty(api, kMaterialsChanged);
        return;
    }
    default: return;
    }
}

void Renderer::OnMaterialNodePropertyChanged_Uber(Node* materialNode, unsigned key)
{
    Api* api = m_api.get();
    SGPropertySet& p = materialNode->properties;
    p.GetProperty<SGNode*>(KZR_MATERIAL_NODE_SYSTEM);
    const uint32_t type = p.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE);
    PrincipledMaterial* uber = uberOf(materialNode);
    if (!uber)
        return;
    const ObrinSG::IProperty& value = p.GetIProperty(key);
    auto param = [&] { return static_cast<MaterialParams>(inputIndexOrThrow(type, key, m_contextNode)); };

    if (holds<SGUInt>(value))
    {
        setMaterialParamU(uber, param(), p.GetProperty<SGUInt>(key));
        DevApi::setDirty(api, kMaterialsChanged);
    }
    else if (holds<Kaltor::float3>(value))
    {
        const Kaltor::float3 v = p.GetProperty<Kaltor::float3>(key);
        setMaterialParamF(uber, param(), v.x, v.y, v.z, v.w);
        DevApi::setDirty(api, kMaterialsChanged);
    }
    else if (holds<SGNode*>(value))
    {
        SGNode* input = p.GetProperty<SGNode*>(key);
        // Only graph nodes feed an uber parameter; a null input, another
        // uber material or a node of another kind changes nothing.
        if (input && input->type == NodeTypes::MaterialNode && !isUber(input))
        {
            setMaterialParamN(uber, param(), shaderOf(input));
            DevApi::setDirty(api, kMaterialsChanged);
        }
    }
    m_materialsToCompile.insert(uber);
}

void Renderer::linkSamplerData(gm::ShaderNodeBase* sampler, EngineNode* data)
{
    auto* old = static_cast<EngineNode*>(sampler->getInputPointer(kSamplerDataSlot));
    // Register the new link first: when it is the old one again, its count
    // never passes through zero.
    if (auto* texture = dynamic_cast<TextureBase*>(data))
    {
        if (DefaultTextureSystem* textures = DevApi::getTextureSystem(m_api.get()))
            textures->pushBack2(texture);
    }
    else if (auto* buffer = dynamic_cast<DataBuffer*>(data))
    {
        if (m_dataBufferUsers[buffer]++ == 0)
            if (DataBufferManager* manager = DevApi::getDataBufferManager(m_api.get()))
                manager->pushBack(buffer);
        buffer->addReference();
    }
    else
        data = nullptr;
    sampler->setInputPointer(kSamplerDataSlot, data);
    if (old)
        releaseSamplerData(old);
}

void Renderer::releaseSamplerData(EngineNode* data)
{
    Api* api = m_api.get();
    if (auto* texture = dynamic_cast<TextureBase*>(data))
    {
        if (DefaultTextureSystem* textures = api ? DevApi::getTextureSystem(api) : nullptr)
            textures->pop(texture);
        return;
    }
    const auto users = m_dataBufferUsers.find(data);
    if (users == m_dataBufferUsers.end())
        return;
    if (--users->second == 0)
    {
        m_dataBufferUsers.erase(users);
        if (DataBufferManager* manager = api ? DevApi::getDataBufferManager(api) : nullptr)
            manager->remove(static_cast<DataBuffer*>(data));
    }
    data->removeReference();
}
} // namespace Tarnel
