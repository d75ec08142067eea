// Scene property changes: membership notices, the camera, the background
// image and the name follow the core scene onto the engine scene.
#include <ChangeRecords.h>
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"
#include <Base/NodeType.h>
#include <Base/Node.h>

namespace Tarnel
{
namespace
{
// Used for every throw in onSceneChanged, always with an internal-error status, so a node of the
// wrong kind and a missing member read the same to the caller.
constexpr const char* kCannotApply = "TarnelContext::SetParameter can't apply the setting";

// Sky lights count as environment lights here. A null light gives false, so callers need no test
// of their own.
bool isEnvironmentLight(const SGNode* light)
{
    return light && (light->type == NodeTypes::EnvironmentLight || light->type == NodeTypes::SkyLight);
}
} // namespace

// Each handled case calls engineScene first, so a core node whose engine node is not a scene
// throws before anything is changed. Only the list cases read data; the others take the new value
// from the property set.
void Renderer::onSceneChanged(Node* sceneNode, unsigned key, void* data)
{
    Api& api = *m_api;
    // Kept as a lambda so that keys falling to the default case never look up or check the engine
    // node.
    auto engineScene = [&]() {
        EngineNode* scene = engineNodeOf(sceneNode);
        if (api.getNodeType(scene) != NODE_SCENE)
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, kCannotApply, m_contextNode);
        return scene;
    };
    // A member of a typed list: its core type, then its engine kind.
    auto typedMember = [&](const NodeListChange& change, NodeTypes type, int kind) {
        // The core type is tested before the lookup, so a null or mistyped node throws without
        // engineNodeOf being called on it.
        if (!change.node || change.node->type != type)
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, kCannotApply, m_contextNode);
        EngineNode* member = engineNodeOf(change.node);
        if (api.getNodeType(member) != kind)
            KZR_THROW(KZR_ERROR_INTERNAL_ERROR, kCannotApply, m_contextNode);
        return member;
    };

    switch (key)
    {
    case KZR_SCENE_SHAPE_LIST:
    case KZR_SCENE_LIGHT_LIST:
    case KZR_SCENE_HETEROVOLUME_LIST:
    case KZR_SCENE_CURVE_LIST:
    {
        EngineNode* scene = engineScene();
        // A list key without a change record is ignored, but only after the scene itself has
        // passed its check.
        if (!data)
            return;
        const auto& change = *static_cast<const NodeListChange*>(data);
        EngineNode* member = nullptr;
        if (key == KZR_SCENE_HETEROVOLUME_LIST)
            member = typedMember(change, NodeTypes::HeteroVolume, NODE_HETERO_VOLUME);
        else if (key == KZR_SCENE_CURVE_LIST)
            member = typedMember(change, NodeTypes::Curve, NODE_SHAPE);
        else
            member = engineNodeOf(change.node);

        // An op that is neither Added nor Removed falls through both branches and has no effect
        // beyond the member checks above.
        if (change.op == NodeListChange::Added)
        {
            api.addToScene(scene, member);
            if (key == KZR_SCENE_LIGHT_LIST && isEnvironmentLight(change.node))
            {
                // The map holds one light per scene, so an environment light added later replaces
                // the entry of an earlier one.
                m_environmentLights[sceneNode] = change.node;
                m_environmentOverrideChanged = true;
            }
        }
        else if (change.op == NodeListChange::Removed)
        {
            if (key == KZR_SCENE_LIGHT_LIST && isEnvironmentLight(change.node))
            {
                // The entry stays in the map with a null value, so code that reads it must expect
                // null as well as a missing key.
                m_environmentLights[sceneNode] = nullptr;
                m_environmentOverrideChanged = true;
            }
            api.removeFromScene(scene, member);
            if (key == KZR_SCENE_HETEROVOLUME_LIST || key == KZR_SCENE_CURVE_LIST)
            {
                // Only the removal of a volume or a curve raises these two marks here; adding one,
                // or removing a shape or light, does not.
                DevApi::setDirty(&api, 0x10000);
                DevApi::setDirty(&api, 0x8);
            }
        }
        return;
    }
    case KZR_SCENE_CAMERA:
    {
        EngineNode* scene = engineScene();
        SGNode* camera = sceneNode->properties.GetProperty<SGNode*>(KZR_SCENE_CAMERA);
        // Clearing the camera property sends nothing, so the engine scene is left as it was.
        if (!camera)
            return;
        EngineNode* engineCamera = engineNodeOf(camera);
        api.addToScene(scene, engineCamera);
        api.set(engineCamera);
        return;
    }
    case KZR_SCENE_BACKGROUND_IMAGE:
    {
        EngineNode* scene = engineScene();
        SGNode* image = sceneNode->properties.GetProperty<SGNode*>(KZR_SCENE_BACKGROUND_IMAGE);
        if (image)
        {
            EngineNode* texture = engineNodeOf(image);
            api.addToScene(scene, texture);
            api.set(scene, "backgroundplane", texture);
            return;
        }
        // The core property is already null at this point, so the old texture can only be found
        // through the engine scene. It has to be read before the slot is cleared below.
        if (EngineNode* previous = api.get(scene, "backgroundplane"))
        {
            api.removeFromScene(scene, previous);
            // The cast gives the null a node type, so the same overload is chosen as for a real
            // texture.
            api.set(scene, "backgroundplane", static_cast<EngineNode*>(nullptr));
        }
        return;
    }
    case KZR_OBJECT_NAME:
        engineScene()->setName(sceneNode->properties.GetProperty<SGString>(KZR_OBJECT_NAME).c_str());
        return;
    default:
        return;
    }
}
} // namespace Tarnel
