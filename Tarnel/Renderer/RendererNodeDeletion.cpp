// The node-deleted callback: the node leaves every scene that lists it (with
// the detach notices the scene branch expects), the mesh copies are freed and
// the engine object made at creation is released.
#include <ChangeRecords.h>
#include <Kaltor.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "engineplugin/MeshArrays.h"
#include "Renderer/MeshHeldArrays.h"
#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"
#include "DataBuffer/DataBuffer.h"
#include "DataBuffer/DataBufferManager.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace Tarnel
{
namespace
{
// Scene change flags of a deleted material node.
constexpr uint32_t kMaterialsChanged = 0x8;
constexpr uint32_t kTexturesChanged = 0x20;

// The scene list that holds nodes of `type`, or 0.
SGKey sceneListOf(NodeTypes type)
{
    switch (type)
    {
    case NodeTypes::Mesh:
    case NodeTypes::Instance:
        return KZR_SCENE_SHAPE_LIST;
    case NodeTypes::PointLight:
    case NodeTypes::DirectionalLight:
    case NodeTypes::SpotLight:
    case NodeTypes::EnvironmentLight:
    case NodeTypes::SkyLight:
    case NodeTypes::IESLight:
        return KZR_SCENE_LIGHT_LIST;
    case NodeTypes::HeteroVolume:
        return KZR_SCENE_HETEROVOLUME_LIST;
    case NodeTypes::Curve:
        return KZR_SCENE_CURVE_LIST;
    default:
        return 0;
    }
}
} // namespace

void Renderer::detachFromScenes(Node* node, SGKey listKey)
{
    // Nodes deleted after the context node have no scenes to leave.
    if (!m_contextNode)
        return;
    const SGraphPtr graph = m_contextNode->properties.GetProperty<SGraphPtr>(KZR_NODE_SCENE_GRAPH);
    // The notices may change the known-scene set: walk a copy.
    const std::vector<Node*> scenes(m_knownScenes.begin(), m_knownScenes.end());
    for (Node* scene : scenes)
    {
        SGNodeSet& members = scene->properties.GetProperty<SGNodeSet>(listKey);
        if (members.erase(node) == 0)
            continue;
        NodeListChange notice{NodeListChange::Removed, node, nullptr};
        scene->NotifyPropertyChanged(listKey, &notice);
    }
}

void Renderer::forgetEnvironmentLight(Node* light)
{
    for (auto& entry : m_environmentLights)
        if (entry.second == light)
        {
            entry.second = nullptr;
            m_environmentOverrideChanged = true;
        }
}

void Renderer::releaseMaterialNode(Node* node)
{
    unlinkMaterialFromShapes(node);
    SGPropertySet& p = node->properties;
    Api* api = m_api.get();
    if (p.GetProperty<SGInt>(kMaterialKindKey) != 0)
    {
        // An uber material: it leaves the compile queue and is released.
        EngineNode* material = p.GetProperty<EngineNode*>(kShaderNodeKey);
        m_materialsToCompile.erase(material);
        // The interface leaves materials to their system: this one the
        // renderer made, so it drops the reference itself.
        if (material)
            material->removeReference();
        return;
    }
    auto* shader = p.GetProperty<gm::ShaderNodeBase*>(kShaderNodeKey);
    const auto type = p.GetProperty<kzr_material_node_type>(KZR_MATERIAL_NODE_TYPE);
    const bool sampler = type == KZR_MATERIAL_NODE_IMAGE_TEXTURE || type == KZR_MATERIAL_NODE_BUFFER_SAMPLER;
    auto* system = dynamic_cast<GraphMaterialSystem*>(api ? DevApi::getMaterialSystem(api) : nullptr);
    if (shader)
    {
        // Samplers hand their texture or data buffer back to its owner.
        if (sampler)
            linkSamplerData(shader, nullptr);
        if (system)
            system->removeNode(shader);
        shader->removeReference();
    }
    if (api)
    {
        DevApi::setDirty(api, kMaterialsChanged);
        if (sampler)
            DevApi::setDirty(api, kTexturesChanged);
    }
    const auto extra = m_extraShaderNodes.find(shader);
    if (extra != m_extraShaderNodes.end())
    {
        for (auto& entry : extra->second)
        {
            if (system)
                system->removeNode(entry.second);
            if (entry.second)
                entry.second->removeReference();
        }
        m_extraShaderNodes.erase(extra);
    }
}

void Renderer::OnNodeDeleted(Node* node)
{
    const NodeTypes type = node->type;
    if (type == NodeTypes::Mesh || type == NodeTypes::Instance || type == NodeTypes::Curve)
        DestroyMatDescForShape(node);
    if (const SGKey listKey = sceneListOf(type))
        detachFromScenes(node, listKey);

    // The engine object of the node: made at creation, it may still be null
    // when that creation failed.
    auto engineObject = [&]() -> EngineNode* {
        return node->properties.HasProperty(kEngineNodeKey) ? engineNodeOf(node) : nullptr;
    };
    auto commonRelease = [&] {
        EngineNode* engine = engineObject();
        if (m_api && engine)
        {
            m_api->removeFromContext(engine);
            Api::removeReference(engine);
        }
    };
    switch (type)
    {
    case NodeTypes::Context:
        if (m_compositingContext)
            Api::removeReference(m_compositingContext);
        m_compositingContext = nullptr;
        m_contextNode = nullptr;
        return;
    case NodeTypes::Scene:
    {
        m_environmentLights[node] = nullptr;
        EngineNode* scene = engineObject();
        if (m_api && scene)
        {
            m_api->removeFromContext(scene);
            Api::removeReference(scene);
        }
        m_knownScenes.erase(node);
        return;
    }
    case NodeTypes::Image:
        // The texture was never a member of the render context.
        if (EngineNode* texture = engineObject())
            Api::removeReference(texture);
        return;
    case NodeTypes::FrameBuffer:
        // The render context holds the frame buffer's only reference.
        if (EngineNode* frameBuffer = engineObject(); frameBuffer && m_api)
            m_api->removeFromContext(frameBuffer);
        return;
    case NodeTypes::Mesh:
    {
        const int* faceCounts = node->properties.GetProperty<SGIntPtr>(KZR_MESH_NUM_FACE_VERTICES_ARRAY);
        if (faceCounts && faceCounts == m_meshInCreation)
        {
            // Its keys still point at the host's positions and indices.
            m_meshInCreation = nullptr;
            forgetBorrowedMeshArrays(node, m_meshCountsBorrowed);
        }
        freeMeshCopies(node);
        commonRelease();
        return;
    }
    case NodeTypes::MaterialSystem:
        return;
    case NodeTypes::MaterialNode:
        // A node whose creation failed before its engine object has none.
        if (node->properties.HasProperty(kShaderNodeKey))
            releaseMaterialNode(node);
        return;
    case NodeTypes::PostEffect:
    case NodeTypes::Composite:
    case NodeTypes::LUT:
        commonRelease();
        return;
    case NodeTypes::Buffer:
    {
        EngineNode* buffer = engineObject();
        if (!buffer)
            return;
        DataBufferManager* manager = m_api ? DevApi::getDataBufferManager(m_api.get()) : nullptr;
        // Samplers still reading the buffer keep it in the manager.
        if (auto* data = dynamic_cast<DataBuffer*>(buffer); data && manager && !m_dataBufferUsers.contains(buffer))
            manager->remove(data);
        Api::removeReference(buffer);
        return;
    }
    default:
        // Cameras, lights, instances, volumes, curves and grids; types past
        // the grid have no engine object.
        if (static_cast<uint32_t>(type) > static_cast<uint32_t>(NodeTypes::Grid))
            return;
        forgetEnvironmentLight(node);
        commonRelease();
        return;
    }
}
} // namespace Tarnel
