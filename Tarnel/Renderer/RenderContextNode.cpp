#include "Renderer/RenderContextNode.h"

namespace Tarnel
{
RenderContextNode::RenderContextNode(const char* name, const DeviceList&)
    : Node(name)
{
    setType(NODE_RENDER_CONTEXT);
}

RenderContextNode::~RenderContextNode()
{
    clearPostEffects();
    for (Node* member : m_members)
        member->removeReference();
}

void RenderContextNode::addToCtxt(Node* node)
{
    if (!node)
        return;
    switch (node->getType())
    {
    case NODE_SCENE:
    case NODE_FRAME_BUFFER:
        if (m_members.insert(node).second)
            node->addReference();
        break;
    case NODE_POST_EFFECT:
        if (m_postEffects.pushBack(node))
            node->addReference();
        break;
    default:
        break;
    }
}

void RenderContextNode::clearPostEffects()
{
    for (Node* effect : m_postEffects)
        if (effect)
            effect->removeReference();
    m_postEffects.clear();
}
} // namespace Tarnel
