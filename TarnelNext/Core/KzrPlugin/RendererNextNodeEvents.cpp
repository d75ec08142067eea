// What the renderer does when the core deletes a node or changes a property.
#include "Core/KzrPlugin/KZRNodeEx_Shape.h"
#include "Core/KzrPlugin/RendererErrors.h"
#include "Core/KzrPlugin/RendererNext.h"

#include <ObrinSG.h>

namespace RendererTarnelNext
{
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
    // descriptors. The mirror itself dies with the node's property.
    KZRNodeEx_Base* mirror = findMirror(node);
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

void RendererNext::OnPropertyChanged(Node* node, const unsigned& key, void* /*data*/)
{
    if (!node || node->type != NodeTypes::Context || node != m_contextNode || !m_backend)
        return;
    // The context's user texture slots define custom texture functions.
    if (key >= KZR_CONTEXT_USER_TEXTURE_0 && key <= KZR_CONTEXT_USER_TEXTURE_3)
    {
        const SGString& code = node->properties.GetProperty<SGString>(key);
        NotifyChange(kChangeMaterials);
        translateEngineErrors(
            [&] { m_backend->onSetCustomTexture(key - KZR_CONTEXT_USER_TEXTURE_0, nullptr, code.c_str()); });
    }
}
} // namespace RendererTarnelNext
