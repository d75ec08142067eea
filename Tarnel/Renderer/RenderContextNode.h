#pragma once

// The engine node that ties one rendering set-up together (node kind 7). This
// holds what the engine interface needs of it so far: its name and kind, the
// post-effect chain and the current scene; scenes, worlds and options join it
// with the render-context subsystem.
#include <set>

#include <Base/Allocator.h>
#include <Base/Array.h>
#include <Base/Node.h>

#include "Tarnel/DeviceLayer.h"
#include "Tarnel/NodeType.h"

namespace Tarnel
{
class Scene;
class ProfData;

class RenderContextNode : public Node
{
public:
    TN_DECLARE_ALLOCATOR(RenderContextNode)

    RenderContextNode(const char* name, const DeviceList& devices);
    // Drops the references of the members and the post effects.
    ~RenderContextNode() override;

    RenderContextNode(const RenderContextNode&) = delete;
    RenderContextNode& operator=(const RenderContextNode&) = delete;

    // The scene rendered, or null.
    Scene* getCurrentScene() const { return m_currentScene; }

    // A scene or frame buffer joins the members unless it is one already; a
    // post effect is appended to the chain. Either takes one reference. Other
    // kinds are ignored.
    void addToCtxt(Node* node);
    bool isMember(const Node* node) const { return m_members.count(const_cast<Node*>(node)) != 0; }

    // Post effects applied by resolves, each holding one reference.
    Array<Node*>& getPostEffects() { return m_postEffects; }
    // Drops one reference of every post effect and empties the chain.
    void clearPostEffects();

    void setProfData(ProfData* data) { m_profData = data; }
    ProfData* getProfData() const { return m_profData; }

private:
    std::set<Node*> m_members;
    Array<Node*> m_postEffects;
    Scene* m_currentScene = nullptr;
    ProfData* m_profData = nullptr;
};
} // namespace Tarnel
