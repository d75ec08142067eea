// Scene operations: the four object lists (shapes, lights, heterogeneous
// volumes, curves), the camera, right camera, background image and
// environment light references, the scene query and clearing. A scene only
// refers to objects; the engines follow every change through the scene
// node's change notification.

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "ChangeRecords.h"
#include "InfoQuery.h"
#include "KzrContext.h"
#include "NodeChecks.h"
#include "SetterValues.h"

namespace {

using N = NodeTypes;

// Scene key that the core does not store: the active engine answers it.
constexpr kzr_scene_info kSceneEngineInfo = 0x70D;

// An initializer_list does not own its elements: a copy refers to the same array. These named
// constants have static storage, so the copies kept in the SceneList constants below stay valid
// for the whole run.
constexpr std::initializer_list<NodeTypes> kShapeTypes = {N::Mesh, N::Instance};
constexpr std::initializer_list<NodeTypes> kVolumeTypes = {N::HeteroVolume};
constexpr std::initializer_list<NodeTypes> kCurveTypes = {N::Curve};

// One of the scene's four lists: its key and the node types it accepts.
struct SceneList
{
    // Serves both as the property under which the set is stored and as the key announced when the
    // set changes.
    uint32_t key;
    std::initializer_list<NodeTypes> types;
};

// The four lists are named one by one elsewhere too: a further list also needs a detach loop in
// kzrSceneClear_impl and a count and list case in kzrSceneGetInfo_impl.
constexpr SceneList kShapes{KZR_SCENE_SHAPE_LIST, kShapeTypes};
constexpr SceneList kLights{KZR_SCENE_LIGHT_LIST, kLightTypes};
constexpr SceneList kVolumes{KZR_SCENE_HETEROVOLUME_LIST, kVolumeTypes};
constexpr SceneList kCurves{KZR_SCENE_CURVE_LIST, kCurveTypes};

SGNode* SceneNode(kzr_scene_t scene) { return RequireNode(scene, NodeTypes::Scene); }

// Adds or removes `object` (of the context `owner`) in one list of the scene; a change is announced
// with a NodeListChange record, no change is silent. The set is changed in
// place, so its dirty flag stays as it was.
template <class Handle>
kzr_status ChangeList(const KzrContext& owner, kzr_scene_t scene, Handle object, const SceneList& list,
                      int32_t op)
{
    // Both handles go through RequireNode before the scene's type is tested, so a bad object
    // handle is reported ahead of a scene handle of the wrong type.
    SGNode* sceneNode = RequireNode(scene);
    SGNode* objectNode = RequireNode(object);
    if (sceneNode->type != NodeTypes::Scene)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid argument type", sceneNode);
    // Runs for removal as well as for adding, and before the set is touched: an object that is
    // refused here leaves the list unchanged and sends no notification.
    owner.RequireOwnNode(object, list.types);
    SGNodeSet& members = sceneNode->properties.GetProperty<SGNodeSet>(list.key);
    if (op == NodeListChange::Added) {
        // Room first, so a failed allocation leaves the list as it was.
        ObrinSG::PrepareInsert(members, true);
        // A duplicate counts as success: attaching the same mesh twice inserts it once and sends
        // one record, and the second call returns here without notifying.
        if (!members.insert(objectNode).second)
            return KZR_SUCCESS;
    } else if (members.erase(objectNode) == 0) {
        // Detaching an object that is not in the list is likewise a success with no record, so an
        // engine is told only of removals that took place.
        return KZR_SUCCESS;
    }
    // The record lives on this stack frame and is passed by address, so a listener must copy what
    // it wants to keep. It goes out after the set has changed: a listener that reads the list
    // already finds the new membership.
    NodeListChange change{op, objectNode, sceneNode};
    sceneNode->NotifyPropertyChanged(list.key, &change);
    return KZR_SUCCESS;
}

// Stores a reference (null clears it) and notifies its key.
template <class Handle>
kzr_status SetReference(const KzrContext& owner, kzr_scene_t scene, uint32_t key, Handle object,
                        std::initializer_list<NodeTypes> types)
{
    SGNode* sceneNode = SceneNode(scene);
    // The reference is checked while the arguments are evaluated, so a refused object throws
    // before the store and the previous reference stays.
    return StoreAndNotify(sceneNode, key, owner.OptionalOwnNode(object, types));
}

template <class Handle>
kzr_status GetReference(kzr_scene_t scene, uint32_t key, Handle* out)
{
    // The property is read before the result pointer is checked, so a failing read is reported
    // first. The result is written only on success, and a reference that is not set comes back as
    // null.
    SGNode* sceneNode = SceneNode(scene);
    SGNode* stored = sceneNode->properties.GetProperty<SGNode*>(key);
    if (!out)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null result pointer", sceneNode);
    *out = reinterpret_cast<Handle>(stored);
    return KZR_SUCCESS;
}

// Returns the live set, not a copy: a loop over it must not attach or detach, since erasing the
// current element invalidates the iterator.
const SGNodeSet& Members(SGNode* sceneNode, uint32_t key) { return sceneNode->properties.GetProperty<SGNodeSet>(key); }

} // namespace

// Empties the scene through the public detach operations, so engines get one removal record per
// member: two meshes and one light give two shape records and then one light record before the
// camera is reset. The statuses of these nested calls are not examined, so a failed detach does
// not stop the rest. The right camera, background image and environment light references are left
// alone.
kzr_status KzrContext::kzrSceneClear_impl(kzr_scene_t scene)
{
    return RunOperation([&] {
        SGNode* sceneNode = SceneNode(scene);
        // Copies first, in address order: every detach changes the set it
        // leaves.
        const SGNodeVector shapes = SGNodesInAddressOrder(Members(sceneNode, kShapes.key));
        const SGNodeVector lights = SGNodesInAddressOrder(Members(sceneNode, kLights.key));
        const SGNodeVector volumes = SGNodesInAddressOrder(Members(sceneNode, kVolumes.key));
        const SGNodeVector curves = SGNodesInAddressOrder(Members(sceneNode, kCurves.key));
        // Each detach and the camera reset report their own failures.
        for (SGNode* shape : shapes)
            kzrSceneDetachShape_impl(scene, reinterpret_cast<kzr_shape_t>(shape));
        for (SGNode* light : lights)
            kzrSceneDetachLight_impl(scene, reinterpret_cast<kzr_light_t>(light));
        for (SGNode* volume : volumes)
            kzrSceneDetachHeteroVolume_impl(scene, reinterpret_cast<kzr_hetero_volume_t>(volume));
        for (SGNode* curve : curves)
            kzrSceneDetachCurve_impl(scene, reinterpret_cast<kzr_curve_t>(curve));
        kzrSceneSetCamera_impl(scene, nullptr);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrSceneAttachShape_impl(kzr_scene_t scene, kzr_shape_t shape)
{
    return RunOperation([&] { return ChangeList(*this, scene, shape, kShapes, NodeListChange::Added); });
}

kzr_status KzrContext::kzrSceneDetachShape_impl(kzr_scene_t scene, kzr_shape_t shape)
{
    return RunOperation([&] { return ChangeList(*this, scene, shape, kShapes, NodeListChange::Removed); });
}

kzr_status KzrContext::kzrSceneAttachHeteroVolume_impl(kzr_scene_t scene, kzr_hetero_volume_t volume)
{
    return RunOperation([&] { return ChangeList(*this, scene, volume, kVolumes, NodeListChange::Added); });
}

kzr_status KzrContext::kzrSceneDetachHeteroVolume_impl(kzr_scene_t scene, kzr_hetero_volume_t volume)
{
    return RunOperation([&] { return ChangeList(*this, scene, volume, kVolumes, NodeListChange::Removed); });
}

kzr_status KzrContext::kzrSceneAttachCurve_impl(kzr_scene_t scene, kzr_curve_t curve)
{
    return RunOperation([&] { return ChangeList(*this, scene, curve, kCurves, NodeListChange::Added); });
}

kzr_status KzrContext::kzrSceneDetachCurve_impl(kzr_scene_t scene, kzr_curve_t curve)
{
    return RunOperation([&] { return ChangeList(*this, scene, curve, kCurves, NodeListChange::Removed); });
}

kzr_status KzrContext::kzrSceneAttachLight_impl(kzr_scene_t scene, kzr_light_t light)
{
    return RunOperation([&] { return ChangeList(*this, scene, light, kLights, NodeListChange::Added); });
}

kzr_status KzrContext::kzrSceneDetachLight_impl(kzr_scene_t scene, kzr_light_t light)
{
    return RunOperation([&] { return ChangeList(*this, scene, light, kLights, NodeListChange::Removed); });
}

// This reference is independent of the light list: setting it does not attach the light, and
// detaching a light does not reset it. Null clears it.
kzr_status KzrContext::kzrSceneSetEnvironmentLight_impl(kzr_scene_t scene, kzr_light_t light)
{
    return RunOperation(
        [&] { return SetReference(*this, scene, KZR_SCENE_ENVIRONMENT_LIGHT, light, {NodeTypes::EnvironmentLight}); });
}

kzr_status KzrContext::kzrSceneGetEnvironmentLight_impl(kzr_scene_t scene, kzr_light_t* out_light)
{
    return RunOperation([&] { return GetReference(scene, KZR_SCENE_ENVIRONMENT_LIGHT, out_light); });
}

// Accepts the same node types as the light list, whereas the environment light setter takes
// EnvironmentLight alone.
kzr_status KzrContext::kzrSceneSetEnvironmentOverride_impl(kzr_scene_t scene, kzr_uint key, kzr_light_t light)
{
    return RunOperation([&] { return SetReference(*this, scene, key, light, kLightTypes); });
}

kzr_status KzrContext::kzrSceneGetEnvironmentOverride_impl(kzr_scene_t scene, kzr_uint key, kzr_light_t* out_light)
{
    return RunOperation([&] { return GetReference(scene, key, out_light); });
}

// Answers in one of three ways: name and engine keys return from inside the switch, while count
// and list keys only choose a set there and share the code after it. The size is stored last, so a
// query that throws does not report one.
kzr_status KzrContext::kzrSceneGetInfo_impl(kzr_scene_t scene, kzr_scene_info key, size_t size, void* data,
                                            size_t* size_ret)
{
    return RunOperation([&] {
        SGNode* sceneNode = SceneNode(scene);
        uint32_t listKey = 0;
        bool count = false;
        switch (key) {
        // Each count key sets the flag and falls into its list key. KZR_SCENE_LIGHT_COUNT thus
        // ends with count true and listKey KZR_SCENE_LIGHT_LIST.
        case KZR_SCENE_SHAPE_COUNT: count = true; [[fallthrough]];
        case KZR_SCENE_SHAPE_LIST: listKey = KZR_SCENE_SHAPE_LIST; break;
        case KZR_SCENE_LIGHT_COUNT: count = true; [[fallthrough]];
        case KZR_SCENE_LIGHT_LIST: listKey = KZR_SCENE_LIGHT_LIST; break;
        case KZR_SCENE_HETEROVOLUME_COUNT: count = true; [[fallthrough]];
        case KZR_SCENE_HETEROVOLUME_LIST: listKey = KZR_SCENE_HETEROVOLUME_LIST; break;
        case KZR_SCENE_CURVE_COUNT: count = true; [[fallthrough]];
        case KZR_SCENE_CURVE_LIST: listKey = KZR_SCENE_CURVE_LIST; break;
        case kSceneEngineInfo: {
            // Asked of the active engine, which decides meaning and size.
            const SGRendererHolder engine = GetActivePlugin();
            if (!engine || !engine->renderer)
                KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "No active compute API set", sceneNode);
            // The engine is given the size it named itself, not the caller's buffer size, so both
            // calls must agree for the same node and key.
            const size_t needed = engine->renderer->GetInfoSize(sceneNode, key);
            if (InfoBufferReady(needed, size, data))
                engine->renderer->GetInfo(sceneNode, key, data, needed);
            StoreInfoSize(needed, size_ret);
            return KZR_SUCCESS;
        }
        case KZR_OBJECT_NAME:
            AnswerInfoText(sceneNode->properties.GetProperty<SGString>(KZR_OBJECT_NAME), size, data, size_ret);
            return KZR_SUCCESS;
        default:
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid scene info requested", sceneNode);
        }
        // Reached only through a case that set listKey, as the other cases return or throw.
        const SGNodeSet& members = Members(sceneNode, listKey);
        if (count) {
            // The cast fixes the answer at eight bytes, whatever the width of size_t.
            AnswerInfoValue(static_cast<uint64_t>(members.size()), size, data, size_ret);
            return KZR_SUCCESS;
        }
        // With 8-byte pointers, three members need 24 bytes. An empty list needs 0, and the copy
        // and sort below then do nothing.
        const size_t needed = members.size() * sizeof(SGNode*);
        if (InfoBufferReady(needed, size, data)) {
            // The handles in ascending address order.
            SGNode** handles = static_cast<SGNode**>(data);
            for (SGNode* member : members)
                *handles++ = member;
            // After the loop, handles points one past the last entry and so serves as the end of
            // the range. std::less gives a total order even for pointers to unrelated objects,
            // which a plain < does not promise.
            std::sort(static_cast<SGNode**>(data), handles, std::less<SGNode*>());
        }
        StoreInfoSize(needed, size_ret);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrSceneSetBackgroundImage_impl(kzr_scene_t scene, kzr_image_t image)
{
    return RunOperation([&] { return SetReference(*this, scene, KZR_SCENE_BACKGROUND_IMAGE, image, {NodeTypes::Image}); });
}

kzr_status KzrContext::kzrSceneGetBackgroundImage_impl(kzr_scene_t scene, kzr_image_t* out_image)
{
    return RunOperation([&] { return GetReference(scene, KZR_SCENE_BACKGROUND_IMAGE, out_image); });
}

// A null camera clears the reference, which is how kzrSceneClear_impl resets it.
kzr_status KzrContext::kzrSceneSetCamera_impl(kzr_scene_t scene, kzr_camera_t camera)
{
    return RunOperation([&] { return SetReference(*this, scene, KZR_SCENE_CAMERA, camera, {NodeTypes::Camera}); });
}

// Stored under its own key: setting or clearing either camera leaves the other as it is.
kzr_status KzrContext::kzrSceneSetCameraRight_impl(kzr_scene_t scene, kzr_camera_t camera)
{
    return RunOperation([&] { return SetReference(*this, scene, KZR_SCENE_CAMERA_RIGHT, camera, {NodeTypes::Camera}); });
}

kzr_status KzrContext::kzrSceneGetCamera_impl(kzr_scene_t scene, kzr_camera_t* out_camera)
{
    return RunOperation([&] { return GetReference(scene, KZR_SCENE_CAMERA, out_camera); });
}

kzr_status KzrContext::kzrSceneGetCameraRight_impl(kzr_scene_t scene, kzr_camera_t* out_camera)
{
    return RunOperation([&] { return GetReference(scene, KZR_SCENE_CAMERA_RIGHT, out_camera); });
}
