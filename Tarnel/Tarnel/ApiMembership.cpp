// Which render context and scene are current, which nodes belong to them,
// node lifetimes by reference count, and questions about nodes: kind, name,
// lookup by name, the current camera, scene and render context, the nodes of
// a container and the current scene's bounding box.
#include <cstring>
#include <memory>
#include <new>

#include <Base/Error.h>

#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferBase.h"
#include "Light/LightBase.h"
#include "Material/MaterialSystemBase.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ApiNodes.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace Tarnel
{
namespace
{
// Calls f on every node of the container of that kind, in the order getNodes
// lists them. False when the container is neither a scene nor a render
// context.
template <class F>
bool forEachNode(const ApiImpl& impl, Node* container, NodeType kind, F&& f)
{
    // Both getNNodes and getNodes walk through this function, which keeps the count and the list
    // in agreement. A scene lists its nodes itself, and they are just filtered by kind here.
    if (auto* scene = nodeAs<Scene>(container, NODE_SCENE))
    {
        Array<const Node*> all;
        scene->getAllNodes(all);
        for (const Node* node : all)
            // The camera slot stands in the list even when it is empty.
            if (node && node->getType() == kind)
                f(const_cast<Node*>(node));
        return true;
    }
    auto* context = nodeAs<RenderContextNode>(container, NODE_RENDER_CONTEXT);
    if (!context)
        return false;
    // The context's own members are visited before the materials or the scene's shapes and lights.
    // This order decides the positions in the array that getNodes returns.
    for (Node* member : context->getMembers())
        if (member->getType() == kind)
            f(member);
    // Materials are held by the material system and not by the context or its scene, so these two
    // kinds are gathered there, whichever context was asked about.
    if (kind == NODE_MATERIAL || kind == NODE_MATERIAL_DESC)
    {
        if (MaterialSystemBase* system = impl.getMaterialSystem())
        {
            // The iterator is allocated by begin() and owned here, so it is freed even if f
            // throws. The loop also accepts a null iterator.
            std::unique_ptr<MaterialSystemBase::IteratorBase> it(system->begin());
            for (; it && it->isValid(); ++*it)
                if (Node* node = **it; node && node->getType() == kind)
                    f(node);
        }
    }
    else if (Scene* scene = context->getCurrentScene())
    {
        // For kinds other than shapes and lights the scene adds nothing, and just the context's
        // members are reported.
        if (kind == NODE_SHAPE)
            for (ShapeBase* shape : scene->getShapes())
                f(shape);
        else if (kind == NODE_LIGHT)
            for (LightBase* light : scene->getLights())
                f(light);
    }
    return true;
}

// Records code 1 but does not leave the caller, which must test s_error itself before using the
// context.
void requireContext(const ApiImpl* impl)
{
    if (!impl || !impl->getCurrentRenderContext())
        s_error.m_code = 1;
}
} // namespace

// A render context becomes the current one, a scene becomes the current scene of the current
// context, and other nodes are handed to that context. Only the first case works without a current
// context, so a render context has to be set before anything else.
void Api::set(Node* node)
{
    apiEntryVoid([&] {
        if (!m_impl || !node)
        {
            s_error.m_code = 1;
            return;
        }
        RenderContextNode* current = m_impl->getCurrentRenderContext();
        if (auto* context = nodeAs<RenderContextNode>(node, NODE_RENDER_CONTEXT))
            m_impl->setCurrentRenderContext(context);
        else if (auto* scene = nodeAs<Scene>(node, NODE_SCENE))
        {
            if (!current || !current->setCurrentScene(scene))
                s_error.m_code = 1;
        }
        else if (current)
            current->set(node);
        else
            s_error.m_code = 1;
    });
}

void Api::setAov(uint32_t channel, Node* frameBuffer)
{
    apiEntryVoid([&] {
        RenderContextNode* context = m_impl ? m_impl->getCurrentRenderContext() : nullptr;
        if (!context)
        {
            s_error.m_code = 1;
            return;
        }
        if (channel > 32)
            ErrorStruct::processError(__FILE__, __LINE__, "aov < AOV_MAX", "aov out of range", 1);
        // A node that is not a frame buffer is stored as null, which leaves the channel without a
        // buffer.
        context->getOptions().m_aovs[channel] = nodeAs<FrameBufferBase>(frameBuffer, NODE_FRAME_BUFFER);
    });
}

void Api::addToContext(Node* node)
{
    apiEntryVoid([&] {
        requireContext(m_impl);
        // Depends on the code being zero when the body starts, since requireContext only sets it
        // and never resets it.
        if (s_error.m_code == 0)
            m_impl->getCurrentRenderContext()->addToCtxt(node);
    });
}

void Api::removeFromContext(Node* node)
{
    apiEntryVoid([&] {
        if (!node)
        {
            s_error.m_code = 1;
            return;
        }
        // Textures are taken out of the texture system, not the context, so this works without a
        // current render context. Without a texture system the call does nothing and reports no
        // error.
        if (auto* texture = dynamic_cast<TextureBase*>(node))
        {
            if (DefaultTextureSystem* system = m_impl ? m_impl->getTextureSystem() : nullptr)
                system->remove(texture);
            return;
        }
        requireContext(m_impl);
        if (s_error.m_code == 0)
            m_impl->getCurrentRenderContext()->removeFromCtxt(node);
    });
}

void Api::addToScene(Node* sceneNode, Node* node)
{
    apiEntryVoid([&] {
        auto* scene = nodeAs<Scene>(sceneNode, NODE_SCENE);
        if (!scene || !node || !m_impl)
        {
            s_error.m_code = 1;
            return;
        }
        scene->pushBack(node);
        // The change is announced after the insertion, with the scene that received the node as
        // observer, which need not be the current scene.
        m_impl->setDirty(node, scene);
    });
}

void Api::addToSceneBatch(Node* sceneNode, Node** nodes, int count)
{
    apiEntryVoid([&] {
        auto* scene = nodeAs<Scene>(sceneNode, NODE_SCENE);
        // A null array is accepted when count is zero or negative, because the loop then reads
        // nothing.
        if (!scene || !m_impl || (count > 0 && !nodes))
        {
            s_error.m_code = 1;
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            // Empty entries are skipped without an error, unlike addToScene, which refuses a null
            // node with code 1.
            if (!nodes[i])
                continue;
            scene->pushBack(nodes[i]);
            m_impl->setDirty(nodes[i], scene);
        }
    });
}

void Api::removeFromScene(Node* sceneNode, Node* node)
{
    apiEntryVoid([&] {
        auto* scene = nodeAs<Scene>(sceneNode, NODE_SCENE);
        if (!scene || !node || !m_impl)
        {
            s_error.m_code = 1;
            return;
        }
        // Announced before the removal, the reverse of addToScene, so that the node is still in
        // the scene when setDirty handles it.
        m_impl->setDirty(node, scene);
        scene->remove(node);
    });
}

void Api::deleteNodes(Node* renderContext, NodeType kind)
{
    apiEntryVoid([&] {
        auto* context = nodeAs<RenderContextNode>(renderContext, NODE_RENDER_CONTEXT);
        if (!context)
        {
            s_error.m_code = 1;
            return;
        }
        // Post effects are the one kind deleted here. Other kinds are ignored without an error
        // code.
        if (kind == NODE_POST_EFFECT)
            context->clearPostEffects();
    });
}

void Api::addReference(Node* node)
{
    s_error.clear();
    if (node)
        node->addReference();
}

void Api::removeReference(Node* node)
{
    // Dropping a reference on a material or description is ignored without an error. For other
    // nodes the caller must own the reference it gives back and must not use the pointer
    // afterwards unless it holds another.
    s_error.clear();
    // Materials and descriptions belong to the material system.
    if (!node || isMaterialNode(node))
        return;
    node->removeReference();
}

int Api::getNodeType(Node* node)
{
    s_error.clear();
    return node ? node->getType() : 0;
}

const char* Api::getNodeName(Node* node)
{
    s_error.clear();
    return node ? node->getName() : nullptr;
}

// Registered render contexts are searched before the contents of the current one, so a context
// hides a node of the same name. With duplicate names among the contexts, the first in the list
// wins.
Node* Api::getNode(const char* name)
{
    return apiEntry([&]() -> Node* {
        if (!name || !m_impl)
            return nullptr;
        for (Node* context : m_impl->getRenderContexts())
            if (std::strcmp(context->getName(), name) == 0)
                return context;
        RenderContextNode* current = m_impl->getCurrentRenderContext();
        return current ? current->find(name) : nullptr;
    });
}

// The first parameter is ignored. This query does not clear s_error, so it can be called from
// inside another interface call, as loadScene does.
Node* Api::getCurrent(Node*, NodeType kind)
{
    RenderContextNode* context = m_impl ? m_impl->getCurrentRenderContext() : nullptr;
    if (!context)
        return nullptr;
    Scene* scene = context->getCurrentScene();
    switch (kind)
    {
    case NODE_RENDER_CONTEXT: return context;
    case NODE_SCENE: return scene;
    case NODE_CAMERA: return scene ? scene->getCamera() : nullptr;
    default: return nullptr;
    }
}

int Api::getNNodes(Node* container, NodeType kind)
{
    return apiEntry([&]() -> int {
        int count = 0;
        if (!m_impl || !forEachNode(*m_impl, container, kind, [&](Node*) { ++count; }))
            s_error.m_code = 1;
        return count;
    });
}

// The result is null only on failure. A container without nodes of that kind gives an array
// holding just the null terminator. The nodes gain no reference, so the array does not keep them
// alive.
Node** Api::getNodes(Node* container, NodeType kind)
{
    return apiEntry([&]() -> Node** {
        int count = 0;
        if (!m_impl || !forEachNode(*m_impl, container, kind, [&](Node*) { ++count; }))
        {
            s_error.m_code = 1;
            return nullptr;
        }
        // One slot more than the count holds the terminator: three lights take four slots. The
        // caller frees the array with deleteNodePtrArray, which matches this new[].
        auto* array = new Node*[static_cast<size_t>(count) + 1];
        int i = 0;
        // The second walk must meet the same nodes as the first, since the array was sized by that
        // count. The container must not change in between.
        forEachNode(*m_impl, container, kind, [&](Node* node) { array[i++] = node; });
        array[i] = nullptr;
        return array;
    });
}

Node* Api::getNodeAt(Node** array, int index)
{
    s_error.clear();
    // The index is not checked. It may run from 0 to the number of nodes, where the last position
    // reads the null terminator.
    return array[index];
}

void Api::deleteNodePtrArray(Node** array)
{
    s_error.clear();
    delete[] array;
}

// out must have room for six floats, the minimum corner followed by the maximum corner. A null out
// is ignored.
void Api::getWorldAabb(float* out)
{
    if (!out)
        return;
    RenderContextNode* context = m_impl ? m_impl->getCurrentRenderContext() : nullptr;
    Scene* scene = context ? context->getCurrentScene() : nullptr;
    // Without a current scene the box is empty, as for a scene without shapes.
    const Aabb box = scene ? scene->getWorldAabb() : Aabb();
    out[0] = box.m_min.x;
    out[1] = box.m_min.y;
    out[2] = box.m_min.z;
    out[3] = box.m_max.x;
    out[4] = box.m_max.y;
    out[5] = box.m_max.z;
}
} // namespace Tarnel
