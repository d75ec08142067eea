// The node-deleted callback: the node leaves every scene that lists it (with
// the detach notices the scene branch expects), the mesh copies are freed and
// the engine object made at creation is released.
#include <ChangeRecords.h>
#include <Kaltor.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/MeshArrays.h"
#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"

namespace Tarnel
{
namespace
{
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

void Renderer::OnNodeDeleted(Node* node)
{
    if (const SGKey listKey = sceneListOf(node->type))
        detachFromScenes(node, listKey);

    auto commonRelease = [&] {
        EngineNode* engine = engineNodeOf(node);
        if (m_api && engine)
        {
            m_api->removeFromContext(engine);
            Api::removeReference(engine);
        }
    };
    switch (node->type)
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
        if (node->properties.HasProperty(kEngineNodeKey))
        {
            EngineNode* scene = engineNodeOf(node);
            if (m_api && scene)
            {
                m_api->removeFromContext(scene);
                Api::removeReference(scene);
            }
        }
        m_knownScenes.erase(node);
        return;
    }
    case NodeTypes::Mesh:
    {
        const int* faceCounts = node->properties.GetProperty<SGIntPtr>(KZR_MESH_NUM_FACE_VERTICES_ARRAY);
        if (faceCounts && faceCounts == m_meshInCreation)
            m_meshInCreation = nullptr;
        freeMeshCopies(node);
        // A mesh whose creation failed in the engine has no engine object.
        if (node->properties.HasProperty(kEngineNodeKey))
            commonRelease();
        return;
    }
    default:
        // Cameras, post effects and whatever scenes list: the engine object
        // leaves the context and is released.
        if (!sceneListOf(node->type) && node->type != NodeTypes::Camera && node->type != NodeTypes::PostEffect)
            return;
        forgetEnvironmentLight(node);
        if (node->properties.HasProperty(kEngineNodeKey))
            commonRelease();
        return;
    }
}
} // namespace Tarnel
