/*
 * Keeps the set of engine handles that a scene consists of, together with shared references to its
 * camera and environment light. The handles are plain pointers that keep nothing alive. Since a
 * detached mirror returns a null handle, a node has to be taken out of the scene while its mirror
 * still holds its engine object.
 */
#include "Core/KzrPlugin/KZRNodeEx_Scene.h"

#include <Kaltor.h>
#include <ObrinSG.h>

namespace RendererTarnelNext
{
KZRNodeEx_Scene::KZRNodeEx_Scene(SGNode* node, KzrBackend* backend, std::shared_ptr<MirrorRegistry> registry)
    : KZRNodeEx_Base(node, backend, KzrBackend::Scene, 0, std::move(registry))
{
    m_members.max_load_factor(1.0f);
}

KZRNodeEx_Scene::~KZRNodeEx_Scene()
{
    // Runs before the base destructor deletes the scene's engine object, so a light or camera last
    // held here goes first.
    m_envLight.reset();
    m_camera.reset();
    m_members.clear();
}

void KZRNodeEx_Scene::AttachNode(const std::shared_ptr<KZRNodeEx_Base>& n)
{
    if (!n)
        return;
    // A later environment light does not replace the current one, though its handle still joins
    // the members below.
    if (!m_envLight && n->GetNodeType() == KzrBackend::Light && n->GetSubtype() == 5)
        if (auto light = std::dynamic_pointer_cast<KZRNodeEx_Light>(n))
            m_envLight = std::move(light);
    m_members.insert(n->GetHandle());
}

void KZRNodeEx_Scene::DetachNode(const std::shared_ptr<KZRNodeEx_Base>& n)
{
    if (!n)
        return;
    m_members.erase(n->GetHandle());
    if (m_camera && m_camera.get() == n.get())
        m_camera.reset();
    if (m_envLight && m_envLight.get() == n.get())
        m_envLight.reset();
}

void KZRNodeEx_Scene::SetCamera(const std::shared_ptr<KZRNodeEx_Camera>& camera)
{
    // The old handle leaves before the new one enters. Setting the same camera again thus keeps it
    // a member; the other order would erase it. SetEnvlight follows the same order.
    if (m_camera)
        m_members.erase(m_camera->GetHandle());
    if (camera)
        m_members.insert(camera->GetHandle());
    m_camera = camera;
}

void KZRNodeEx_Scene::SetEnvlight(const std::shared_ptr<KZRNodeEx_Light>& light)
{
    if (m_envLight)
        m_members.erase(m_envLight->GetHandle());
    if (light)
        m_members.insert(light->GetHandle());
    m_envLight = light;
}

void KZRNodeEx_Scene::PrepareEnvlightOverrideBeforeRendering()
{
    if (!m_envLight)
        return;
    static constexpr SGKey kOverrideKeys[] = {
        KZR_ENVIRONMENT_LIGHT_OVERRIDE_BACKGROUND, KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFRACTION,
        KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION, KZR_ENVIRONMENT_LIGHT_OVERRIDE_TRANSPARENCY};
    const SGPropertySet& properties = m_envLight->GetNode()->properties;
    for (const SGKey key : kOverrideKeys)
    {
        SGNode* light = properties.GetProperty<SGNode*>(key);
        if (!light)
            continue;
        // A node without its mirror raises the scene graph's missing-key error.
        const MirrorPtr& mirror = light->properties.GetProperty<MirrorPtr>(kMirrorKey);
        // The members are a set, so repeating this before each render adds no handle twice.
        if (mirror && mirror->GetHandle())
            m_members.insert(mirror->GetHandle());
    }
}
} // namespace RendererTarnelNext
