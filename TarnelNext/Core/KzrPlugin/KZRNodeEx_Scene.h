#pragma once

// A scene node's mirror: the set of engine handles that make up the scene
// (what a render updates and draws), with its camera and environment light.
#include "Core/KzrPlugin/KZRNodeEx_Base.h"
#include "Core/KzrPlugin/KZRNodeEx_Light.h"

#include <memory>
#include <unordered_set>

namespace RendererTarnelNext
{
class KZRNodeEx_Scene : public KZRNodeEx_Base
{
public:
    KZRNodeEx_Scene(SGNode* node, KzrBackend* backend, std::shared_ptr<MirrorRegistry> registry);
    ~KZRNodeEx_Scene() override;

    // Inserts n's handle; the first environment light attached becomes the
    // scene's environment light when it has none.
    void AttachNode(const std::shared_ptr<KZRNodeEx_Base>& n);
    // Erases n's handle and forgets n as camera or environment light.
    void DetachNode(const std::shared_ptr<KZRNodeEx_Base>& n);
    // Replaces the camera (or environment light): the old one's handle leaves
    // the members, the new one's (when given) joins them.
    void SetCamera(const std::shared_ptr<KZRNodeEx_Camera>& camera);
    void SetEnvlight(const std::shared_ptr<KZRNodeEx_Light>& light);
    // Adds the handles of the environment light's override lights to the
    // members; the four override keys must exist on its node.
    void PrepareEnvlightOverrideBeforeRendering();

    const std::unordered_set<void*>& GetMembers() const { return m_members; }
    const std::shared_ptr<KZRNodeEx_Camera>& GetCamera() const { return m_camera; }
    const std::shared_ptr<KZRNodeEx_Light>& GetEnvlight() const { return m_envLight; }

private:
    std::unordered_set<void*> m_members;
    std::shared_ptr<KZRNodeEx_Camera> m_camera;
    std::shared_ptr<KZRNodeEx_Light> m_envLight;
};
} // namespace RendererTarnelNext
