// What the renderer does when the core deletes a node or changes a property.
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrPlugin/KZRNodeEx_Shape.h"
#include "Core/KzrPlugin/RendererErrors.h"
#include "Core/KzrPlugin/RendererNext.h"

#include <ObrinSG.h>

#include <vector>

namespace RendererTarnelNext
{
namespace
{
// The scene list that holds nodes of `type`, or 0.
SGKey sceneListOf(NodeTypes type)
{
    switch (type)
    {
    case NodeTypes::Mesh:
    case NodeTypes::Instance: return KZR_SCENE_SHAPE_LIST;
    case NodeTypes::PointLight:
    case NodeTypes::DirectionalLight:
    case NodeTypes::SpotLight:
    case NodeTypes::EnvironmentLight:
    case NodeTypes::SkyLight:
    case NodeTypes::IESLight:
    case NodeTypes::SphereLight:
    case NodeTypes::DiskLight: return KZR_SCENE_LIGHT_LIST;
    case NodeTypes::HeteroVolume: return KZR_SCENE_HETEROVOLUME_LIST;
    case NodeTypes::Curve: return KZR_SCENE_CURVE_LIST;
    default: return 0;
    }
}
} // namespace

void RendererNext::OnNodeDeleted(Node* node)
{
    if (!node)
        return;
    const uint32_t type = static_cast<uint32_t>(node->type);
    switch (type)
    {
    case 0: // context
        if (node != m_contextNode)
            fail(KZR_ERROR_INVALID_PARAMETER, "bad context", node);
        m_contextNode = nullptr;
        return;
    case 4: // frame buffer: no light path AOV keeps it
    {
        void* frameBuffer = handleOf(node);
        if (frameBuffer && m_backend && contextHandle())
            translateEngineErrors([&] {
                static_cast<TarnelNext::KzrBackendTarnelNext&>(*m_backend).onAovListErase(contextHandle(), frameBuffer);
            });
        for (auto it = m_lpeFrameBuffers.begin(); it != m_lpeFrameBuffers.end();)
            it = it->second == frameBuffer && frameBuffer ? m_lpeFrameBuffers.erase(it) : std::next(it);
        if (m_renderTarget && frameBuffer && m_renderTarget->frameBuffer == frameBuffer)
            m_renderTarget->frameBuffer = nullptr;
        return;
    }
    case 15:
    case 17: // composite
    case 20: // lookup table
        fail(KZR_ERROR_INVALID_PARAMETER, "deleting unknown node", node);
    default:
        if (type > 24)
            fail(KZR_ERROR_INVALID_PARAMETER, "deleting unknown node", node);
        break;
    }
    // The renderer's own references go; a shape releases its material
    // descriptors, and what belongs to scenes leaves them. The mirror itself
    // dies with the node's property.
    KZRNodeEx_Base* mirror = findMirror(node);
    if (const SGKey listKey = sceneListOf(node->type))
    {
        const MirrorPtr shared = mirror ? node->properties.GetProperty<MirrorPtr>(kMirrorKey) : MirrorPtr();
        // The notices may change the scene set: walk a copy.
        const std::vector<std::shared_ptr<KZRNodeEx_Scene>> scenes(m_sceneMirrors.begin(), m_sceneMirrors.end());
        for (const std::shared_ptr<KZRNodeEx_Scene>& scene : scenes)
        {
            SGNode* sceneNode = scene->GetNode();
            if (sceneNode && sceneNode->properties.HasProperty(listKey) &&
                sceneNode->properties.GetProperty<SGNodeSet>(listKey).erase(node))
                sceneNode->NotifyPropertyChanged(listKey, nullptr);
            if (shared)
                scene->DetachNode(shared);
        }
    }
    if (!mirror)
        return;
    for (auto it = m_sceneMirrors.begin(); it != m_sceneMirrors.end(); ++it)
        if (it->get() == mirror)
        {
            m_sceneMirrors.erase(it);
            break;
        }
    for (auto it = m_uberMaterials.begin(); it != m_uberMaterials.end(); ++it)
        if (it->get() == mirror)
        {
            m_uberMaterials.erase(it);
            break;
        }
    if (auto* shape = dynamic_cast<KZRNodeEx_Shape*>(mirror))
        translateEngineErrors([&] { shape->DestroyMatDescForShape(); });
}
} // namespace RendererTarnelNext
