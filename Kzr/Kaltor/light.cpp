// Light operations: the setters of every light kind, IES profiles, environment-light overrides, the
// portals of environment and sky lights, and the light query.

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "ChangeRecords.h"
#include "HostFile.h"
#include "IesProfile.h"
#include "InfoQuery.h"
#include "QuickAnswers.h"
#include "KzrContext.h"
#include "SetterValues.h"

namespace {

using N = NodeTypes;

// The value KZR_LIGHT_TYPE reports for a light's node type.
uint32_t LightKindCode(NodeTypes type)
{
    // These codes are what a light query hands to the host, so renumbering one changes the meaning
    // of values hosts already compare against. A node type outside the list gives 0.
    switch (type) {
    case N::PointLight: return 1;
    case N::DirectionalLight: return 2;
    case N::SpotLight: return 3;
    case N::EnvironmentLight: return 4;
    case N::SkyLight: return 5;
    case N::IESLight: return 6;
    case N::SphereLight: return 7;
    case N::DiskLight: return 8;
    default: return 0;
    }
}

// Group ids a light may carry: the four groups and "no group".
bool IsValidGroupId(uint32_t id)
{
    // The id is unsigned, so one comparison covers the groups: 0 to 3 pass, 4 fails, and
    // 0xFFFFFFFF (what -1 becomes when converted) passes as "no group".
    return id <= 3 || id == 0xFFFFFFFFu;
}

// The slots an environment light can be given an override in.
bool IsOverrideSlot(uint32_t key)
{
    // These constants are property keys of the light as well as the caller's `kind` values; the
    // override calls use `kind` directly as the key once it has passed this test.
    return key == KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION || key == KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFRACTION ||
           key == KZR_ENVIRONMENT_LIGHT_OVERRIDE_TRANSPARENCY || key == KZR_ENVIRONMENT_LIGHT_OVERRIDE_BACKGROUND;
}

// An override kind that names no slot is answered as a light without that
// property: any other key of the light (its image, say) is no slot and must
// never receive a light or an image in its place.
void RequireOverrideSlot(uint32_t kind)
{
    // Raised as the scene graph's own exception type instead of through KZR_THROW, so the caller
    // gets the same answer as for a property the light lacks.
    if (!IsOverrideSlot(kind))
        throw ObrinSG::property_not_found_error();
}

// Tells SetLightFloat whether to test its value first. The sphere and disk setters pass Refuse;
// the shadow angle, the environment intensity scale and the sky-light floats pass None and hand
// their value on untested.
enum class NanTest { None, Refuse };

// Shared body of the setters that store one float. `type` limits the call to one light kind and
// `key` names the property, so the two must belong together.
kzr_status SetLightFloat(kzr_light_t light, NodeTypes type, uint32_t key, float value, NanTest test)
{
    // Resolved first because the NaN refusal reports this node; a wrong handle is therefore
    // answered before a bad value.
    SGNode* node = RequireNode(light, type);
    if (test == NanTest::Refuse)
        RequireNotNaN(value, node);
    StoreAndNotify(node, key, value);
    return KZR_SUCCESS;
}

// Shared body of the radiant-power setters. All three channels are tested before the single store,
// so a NaN in blue cannot leave a new red and green behind.
kzr_status SetRadiantPower(kzr_light_t light, NodeTypes type, uint32_t key, float r, float g, float b)
{
    SGNode* node = RequireNode(light, type);
    RequireNotNaN(r, node);
    RequireNotNaN(g, node);
    RequireNotNaN(b, node);
    // Kaltor::float3 has a fourth component; it is set to zero here because a colour query copies
    // the whole object, fourth component included.
    StoreAndNotify(node, key, Kaltor::float3(r, g, b, 0.0f));
    return KZR_SUCCESS;
}

// The shared steps of the portal calls; the sky-light forms differ only in
// node type and key.
kzr_status ChangePortal(const KzrContext& owner, kzr_scene_t scene, kzr_light_t light, kzr_shape_t shape,
                        NodeTypes lightType, uint32_t listKey, bool attach)
{
    // The scene is checked and then travels in the change record alone; the portal list itself
    // belongs to the light, not to the scene.
    SGNode* sceneNode = RequireNode(scene);
    // Light and shape must both belong to the calling context, since the light's list will hold a
    // pointer to the shape's node.
    SGNode* lightNode = owner.RequireOwnNode(light, lightType);
    SGNode* shapeNode = owner.RequireOwnNode(shape, {N::Mesh, N::Instance});
    // A reference into the light's property, so the insert and erase below edit the stored set
    // directly, without passing through StoreAndNotify.
    SGNodeSet& portals = lightNode->properties.GetProperty<SGNodeSet>(listKey);
    // Says which shape came or went and in which scene, so that a receiver need not compare the
    // whole list. It is a local object: its address is good for the duration of the notification
    // and no longer.
    NodeListChange change{attach ? NodeListChange::Added : NodeListChange::Removed, shapeNode, sceneNode};
    if (attach) {
        ObrinSG::PrepareInsert(portals, true);
        // `second` is false when the shape is already a portal. Attaching twice thus succeeds,
        // keeps one entry and sends no second notification.
        if (!portals.insert(shapeNode).second)
            return KZR_SUCCESS;
    } else {
        // Detaching a shape that is not in the list counts as success too, and nothing is marked
        // or announced.
        if (portals.erase(shapeNode) == 0)
            return KZR_SUCCESS;
    }
    // The set was edited in place, so the property has to be marked by hand, and this comes before
    // the notification so that receivers find it already dirty.
    lightNode->properties.GetIProperty(listKey).SetDirty();
    lightNode->NotifyPropertyChanged(listKey, &change);
    return KZR_SUCCESS;
}

// A property looked up for a query's size, with its type id, handed on to
// the writing of its value so that neither is asked for twice.
struct FoundValue
{
    // Borrowed from the light's property set, so it is good for the one query that looked it up.
    // Null means that the size was settled without a look-up by this route.
    const ObrinSG::IProperty* property = nullptr;
    uint64_t typeId = 0;
};

// sizeof(T) of the first of the types whose id is `id`; 0 for none.
template <class... Ts>
size_t SizeOfTypeWithId(uint64_t id)
{
    // The fold compares the ids from left to right and `||` stops at the first match. With <float,
    // SGUInt> and the id of SGUInt, the first test is false, the second sets `size` to
    // sizeof(SGUInt) and yields true. If nothing matches, the starting 0 remains.
    size_t size = 0;
    (void)((id == ObrinSG::TypeIdOf<Ts>() ? (size = sizeof(Ts), true) : false) || ...);
    return size;
}

// Bytes of the value `key` names on `light`, worked out before anything is
// written (the portal counts and the softness need no property yet).
// The property looked up for the size is handed on through `found`, so that
// writing the value needs no second look-up; the value types the query
// writes give their size with their type id, and only other properties are
// asked for it.
size_t LightInfoSize(const SGNode* light, uint32_t key, FoundValue& found)
{
    // Each size given here must agree with the bytes WriteLightInfo writes for the same key,
    // because the caller's buffer is checked against this number alone.
    switch (key) {
    case KZR_ENVIRONMENT_LIGHT_PORTAL_COUNT:
    case KZR_SKY_LIGHT_PORTAL_COUNT:
        // Counts are reported as 64-bit values whatever the width of size_t.
        return sizeof(uint64_t);
    case KZR_ENVIRONMENT_LIGHT_PORTAL_LIST:
    case KZR_SKY_LIGHT_PORTAL_LIST:
        // One node pointer for each portal: three portals need 24 bytes where pointers have 8, and
        // an empty list needs 0.
        return light->properties.GetProperty<SGNodeSet>(key).size() * sizeof(SGNode*);
    case KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS:
        // Computed from the angle property when it is written, so no property is looked up under
        // this key.
        return sizeof(float);
    case KZR_OBJECT_NAME:
        // Room for the closing zero: "lamp" needs 5 bytes and an empty name needs 1.
        return light->properties.GetProperty<SGString>(key).size() + 1;
    default: {
        // Keys without a case above end up here, KZR_LIGHT_TYPE among them, although its value is
        // later worked out from the node type.
        found.property = &light->properties.GetIProperty(key);
        found.typeId = found.property->GetTypeId();
        const size_t size = SizeOfTypeWithId<float, Kaltor::float2, Kaltor::float3, Kaltor::matrix, SGUInt, SGNode*,
                                             kzr_ies_image_desc>(found.typeId);
        // 0 means that the type is not one of those listed, and the property is then asked for its
        // own size.
        return size != 0 ? size : found.property->GetTypeSize();
    }
    }
}

// Copies the T stored under `key`, from `found` when the size query already
// looked it up.
template <class T>
void CopyValue(const SGNode* light, uint32_t key, void* data, const FoundValue& found)
{
    // The matching type id is what makes the downcast below valid; a pointer without that test
    // could be read as the wrong type.
    if (found.property && found.typeId == ObrinSG::TypeIdOf<T>()) {
        // memcpy is used because `data` is a plain host pointer with no promised alignment for T.
        std::memcpy(data, &static_cast<const ObrinSG::Property<T>*>(found.property)->value, sizeof(T));
        return;
    }
    // Reached when nothing was handed over or when the stored type is not T; the typed look-up
    // then decides the answer.
    const T& value = light->properties.GetProperty<T>(key);
    std::memcpy(data, &value, sizeof(T));
}

// Writes the portal nodes as handles, one after another, ordered by node address and not by when
// they were attached. It writes size() pointers, the same number LightInfoSize counted.
void CopyPortals(const SGNode* light, uint32_t key, void* data)
{
    auto* out = static_cast<unsigned char*>(data);
    for (SGNode* portal : SGNodesInAddressOrder(light->properties.GetProperty<SGNodeSet>(key))) {
        std::memcpy(out, &portal, sizeof portal);
        out += sizeof portal;
    }
}

// Writes the value of `key` into `data`, which holds at least its size.
void WriteLightInfo(SGNode* light, uint32_t key, void* data, const FoundValue& found)
{
    // Colour keys are taken out before the switch, which is why no radiant-power key appears among
    // its cases. A new float3 key must be known to IsLightColourKey or get its own case, or it
    // falls to the refusal at the end.
    if (IsLightColourKey(key)) {
        CopyValue<Kaltor::float3>(light, key, data, found);
        return;
    }
    switch (key) {
    case KZR_LIGHT_TYPE: {
        const uint32_t code = LightKindCode(light->type);
        std::memcpy(data, &code, sizeof code);
        return;
    }
    case KZR_LIGHT_TRANSFORM:
        CopyValue<Kaltor::matrix>(light, key, data, found);
        return;
    case KZR_LIGHT_GROUP_ID:
        CopyValue<SGUInt>(light, key, data, found);
        return;
    case KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS: {
        // The older unit: the angle in multiples of a quarter pi.
        const float angle = light->properties.GetProperty<float>(KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS_ANGLE);
        // 0.7853981633974483 is a quarter pi. An angle of about 1.5708 (half pi) gives 2, and
        // about 0.3927 gives 0.5. The division is done in double and narrowed once at the end.
        const float softness = static_cast<float>(static_cast<double>(angle) / 0.7853981633974483);
        std::memcpy(data, &softness, sizeof softness);
        return;
    }
    case KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS_ANGLE:
    case KZR_ENVIRONMENT_LIGHT_INTENSITY_SCALE:
    case KZR_SKY_LIGHT_TURBIDITY:
    case KZR_SKY_LIGHT_ALBEDO:
    case KZR_SKY_LIGHT_SCALE:
    case KZR_SPHERE_LIGHT_RADIUS:
    case KZR_DISK_LIGHT_RADIUS:
    case KZR_DISK_LIGHT_ANGLE:
        CopyValue<float>(light, key, data, found);
        return;
    case KZR_SPOT_LIGHT_CONE_SHAPE:
        CopyValue<Kaltor::float2>(light, key, data, found);
        return;
    case KZR_ENVIRONMENT_LIGHT_IMAGE:
        // What is copied is the node pointer, which is the image handle itself, not any image
        // data.
        CopyValue<SGNode*>(light, key, data, found);
        return;
    case KZR_IES_LIGHT_IMAGE_DESC:
        CopyValue<kzr_ies_image_desc>(light, key, data, found);
        return;
    case KZR_ENVIRONMENT_LIGHT_PORTAL_LIST:
    case KZR_SKY_LIGHT_PORTAL_LIST:
        CopyPortals(light, key, data);
        return;
    case KZR_ENVIRONMENT_LIGHT_PORTAL_COUNT:
    case KZR_SKY_LIGHT_PORTAL_COUNT: {
        // The count is not stored anywhere; it is taken from the set, so the count key is first
        // turned into the list key of the same light kind.
        const uint32_t listKey = key == KZR_ENVIRONMENT_LIGHT_PORTAL_COUNT ? KZR_ENVIRONMENT_LIGHT_PORTAL_LIST
                                                                            : KZR_SKY_LIGHT_PORTAL_LIST;
        const uint64_t count = light->properties.GetProperty<SGNodeSet>(listKey).size();
        std::memcpy(data, &count, sizeof count);
        return;
    }
    case KZR_OBJECT_NAME: {
        const SGString& name = light->properties.GetProperty<SGString>(key);
        // The length includes the closing zero, matching the extra byte in LightInfoSize.
        std::memcpy(data, name.c_str(), name.size() + 1);
        return;
    }
    default:
        // Hit when a buffer was supplied for a key without a case. A call with null `data` does
        // not come here, so such a key may still have its size reported.
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid light info requested", light);
    }
}

} // namespace

// Declared for hosts that split directional-light shadows for raster
// previews; no engine supports it, so it answers "unimplemented" without
// looking at its arguments or leaving a trace record.
extern "C" KZR_API kzr_status kzrDirectionalLightSetRasterShadowSplits(kzr_light_t /*light*/, kzr_uint /*split_count*/,
                                                                       const kzr_float* /*split_distances*/)
{
    return KZR_ERROR_UNIMPLEMENTED;
}

kzr_status KzrContext::kzrEnvironmentLightAttachPortal_impl(kzr_scene_t scene, kzr_light_t light, kzr_shape_t portal)
{
    return RunOperation([&] {
        // The last argument selects attach (true) or detach (false). The node type and the list
        // key must name the same light kind, as the key is looked up on whatever node that type
        // admits.
        return ChangePortal(*this, scene, light, portal, N::EnvironmentLight, KZR_ENVIRONMENT_LIGHT_PORTAL_LIST, true);
    });
}

kzr_status KzrContext::kzrEnvironmentLightDetachPortal_impl(kzr_scene_t scene, kzr_light_t light, kzr_shape_t portal)
{
    return RunOperation([&] {
        return ChangePortal(*this, scene, light, portal, N::EnvironmentLight, KZR_ENVIRONMENT_LIGHT_PORTAL_LIST, false);
    });
}

kzr_status KzrContext::kzrSkyLightAttachPortal_impl(kzr_scene_t scene, kzr_light_t light, kzr_shape_t portal)
{
    return RunOperation(
        [&] { return ChangePortal(*this, scene, light, portal, N::SkyLight, KZR_SKY_LIGHT_PORTAL_LIST, true); });
}

kzr_status KzrContext::kzrSkyLightDetachPortal_impl(kzr_scene_t scene, kzr_light_t light, kzr_shape_t portal)
{
    return RunOperation(
        [&] { return ChangePortal(*this, scene, light, portal, N::SkyLight, KZR_SKY_LIGHT_PORTAL_LIST, false); });
}

kzr_status KzrContext::kzrLightSetTransform_impl(kzr_light_t light, kzr_int transpose, const kzr_float* transform)
{
    return RunOperation([&] {
        // kLightTypes admits every kind in that set, whereas the setters for one kind name a
        // single node type.
        SGNode* node = RequireNode(light, kLightTypes);
        // Tested before ReadMatrix is given the pointer; the handle has been judged by then, so a
        // bad light is reported first.
        if (!transform)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
        StoreAndNotify(node, KZR_LIGHT_TRANSFORM, ReadMatrix(transform, transpose));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrLightSetGroupId_impl(kzr_light_t light, kzr_uint group_id)
{
    return RunOperation([&] {
        // The id is judged before the handle.
        if (!IsValidGroupId(group_id))
            KZR_THROW(KZR_ERROR_INVALID_OBJECT, "invalid groupId", AsNode(light));
        // A call with group 4 and a bad handle is therefore answered "invalid groupId", not as a
        // handle error.
        SGNode* node = RequireNode(light, kLightTypes);
        // Stored as SGUInt, the type WriteLightInfo copies back for this key; another integer type
        // would not match its type id there.
        StoreAndNotify(node, KZR_LIGHT_GROUP_ID, SGUInt{group_id});
        return KZR_SUCCESS;
    });
}

namespace {

// Any value of a light query.
kzr_status AnswerLightInfo(SGNode* node, uint32_t key, size_t size, void* data, size_t* size_ret)
{
    FoundValue found;
    // Worked out even when no buffer is given, because hosts may ask for the size first and fetch
    // the value with a second call.
    const size_t needed = LightInfoSize(node, key, found);
    if (data) {
        // A larger buffer is accepted, a smaller one is refused before any byte is written. For
        // the name "key", 4 bytes are needed: a size of 3 throws, while a size of 16 writes 4 and
        // reports 4.
        if (needed > size)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid light info size requested", node);
        WriteLightInfo(node, key, data, found);
    }
    // Set last, so a refused query leaves the caller's `size_ret` as it was. The number is the
    // size needed, not the size of the buffer.
    if (size_ret)
        *size_ret = needed;
    return KZR_SUCCESS;
}

} // namespace

kzr_status KzrContext::kzrLightGetInfo_impl(kzr_light_t light, kzr_light_info key, size_t size, void* data,
                                            size_t* size_ret)
{
    return RunOperation(
        [&]() -> kzr_status { return AnswerLightInfo(RequireNode(light, kLightTypes), key, size, data, size_ret); });
}

kzr_status KzrContext::kzrPointLightSetRadiantPower3f_impl(kzr_light_t light, kzr_float r, kzr_float g, kzr_float b)
{
    return RunOperation([&] { return SetRadiantPower(light, N::PointLight, KZR_POINT_LIGHT_RADIANT_POWER, r, g, b); });
}

kzr_status KzrContext::kzrSpotLightSetRadiantPower3f_impl(kzr_light_t light, kzr_float r, kzr_float g, kzr_float b)
{
    return RunOperation([&] { return SetRadiantPower(light, N::SpotLight, KZR_SPOT_LIGHT_RADIANT_POWER, r, g, b); });
}

kzr_status KzrContext::kzrSpotLightSetConeShape_impl(kzr_light_t light, kzr_float inner_angle, kzr_float outer_angle)
{
    return RunOperation([&] {
        SGNode* node = RequireNode(light, N::SpotLight);
        // Both angles form one property with the inner angle first, so they change together under
        // one notification, and the query returns them in the same order.
        StoreAndNotify(node, KZR_SPOT_LIGHT_CONE_SHAPE, Kaltor::float2(inner_angle, outer_angle));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrSphereLightSetRadius_impl(kzr_light_t light, kzr_float radius)
{
    return RunOperation(
        [&] { return SetLightFloat(light, N::SphereLight, KZR_SPHERE_LIGHT_RADIUS, radius, NanTest::Refuse); });
}

kzr_status KzrContext::kzrSphereLightSetRadiantPower3f_impl(kzr_light_t light, kzr_float r, kzr_float g, kzr_float b)
{
    return RunOperation(
        [&] { return SetRadiantPower(light, N::SphereLight, KZR_SPHERE_LIGHT_RADIANT_POWER, r, g, b); });
}

kzr_status KzrContext::kzrDiskLightSetRadius_impl(kzr_light_t light, kzr_float radius)
{
    return RunOperation(
        [&] { return SetLightFloat(light, N::DiskLight, KZR_DISK_LIGHT_RADIUS, radius, NanTest::Refuse); });
}

kzr_status KzrContext::kzrDiskLightSetAngle_impl(kzr_light_t light, kzr_float angle)
{
    return RunOperation(
        [&] { return SetLightFloat(light, N::DiskLight, KZR_DISK_LIGHT_ANGLE, angle, NanTest::Refuse); });
}

kzr_status KzrContext::kzrDiskLightSetRadiantPower3f_impl(kzr_light_t light, kzr_float r, kzr_float g, kzr_float b)
{
    return RunOperation([&] { return SetRadiantPower(light, N::DiskLight, KZR_DISK_LIGHT_RADIANT_POWER, r, g, b); });
}

kzr_status KzrContext::kzrDirectionalLightSetRadiantPower3f_impl(kzr_light_t light, kzr_float r, kzr_float g,
                                                                 kzr_float b)
{
    return RunOperation([&] {
        return SetRadiantPower(light, N::DirectionalLight, KZR_DIRECTIONAL_LIGHT_RADIANT_POWER, r, g, b);
    });
}

kzr_status KzrContext::kzrDirectionalLightSetShadowSoftnessAngle_impl(kzr_light_t light, kzr_float angle)
{
    return RunOperation([&] {
        // This property also feeds the older softness query: storing a quarter pi here makes
        // KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS read 1.
        return SetLightFloat(light, N::DirectionalLight, KZR_DIRECTIONAL_LIGHT_SHADOW_SOFTNESS_ANGLE, angle,
                             NanTest::None);
    });
}

kzr_status KzrContext::kzrEnvironmentLightSetImage_impl(kzr_light_t light, kzr_image_t image)
{
    return RunOperation([&] {
        SGNode* node = RequireNode(light, N::EnvironmentLight);
        // The image is resolved before the store, so a handle refused here leaves the light with
        // its previous image.
        SGNode* imageNode = OptionalOwnNode(image, N::Image);
        StoreAndNotify(node, KZR_ENVIRONMENT_LIGHT_IMAGE, imageNode);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrEnvironmentLightSetIntensityScale_impl(kzr_light_t light, kzr_float intensity_scale)
{
    return RunOperation([&] {
        return SetLightFloat(light, N::EnvironmentLight, KZR_ENVIRONMENT_LIGHT_INTENSITY_SCALE, intensity_scale,
                             NanTest::None);
    });
}

namespace {

// The override slots of an environment light hold another environment light or an image.
template <class Handle>
kzr_status SetEnvironmentOverride(const KzrContext& owner, kzr_light_t light, kzr_uint kind, Handle value,
                                  NodeTypes valueType)
{
    // Light, value and slot are checked in this order and all before the store, so a failed call
    // changes nothing; with several bad arguments, the first in this order decides the answer.
    SGNode* node = RequireNode(light, N::EnvironmentLight);
    SGNode* valueNode = owner.OptionalOwnNode(value, valueType);
    RequireOverrideSlot(kind);
    // `kind` serves as the property key here, which is why the slot test has to come first.
    StoreAndNotify(node, kind, valueNode);
    return KZR_SUCCESS;
}

// The handle type is deduced from `out`, so one body serves both the light and the image getter.
template <class Handle>
kzr_status GetEnvironmentOverride(kzr_light_t light, kzr_uint kind, Handle* out)
{
    // Tested first because the result is written through it. If a later check throws, `*out` keeps
    // what the caller had in it.
    if (!out)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
    SGNode* node = RequireNode(light, N::EnvironmentLight);
    RequireOverrideSlot(kind);
    *out = reinterpret_cast<Handle>(node->properties.GetProperty<SGNode*>(kind));
    return KZR_SUCCESS;
}

} // namespace

kzr_status KzrContext::kzrEnvironmentLightSetEnvironmentLightOverride_impl(kzr_light_t light, kzr_uint kind,
                                                                           kzr_light_t override_light)
{
    return RunOperation([&] { return SetEnvironmentOverride(*this, light, kind, override_light, N::EnvironmentLight); });
}

kzr_status KzrContext::kzrEnvironmentLightGetEnvironmentLightOverride_impl(kzr_light_t light, kzr_uint kind,
                                                                           kzr_light_t* out_light)
{
    return RunOperation([&] { return GetEnvironmentOverride(light, kind, out_light); });
}

kzr_status KzrContext::kzrEnvironmentLightSetEnvironmentOverride_impl(kzr_light_t light, kzr_uint kind,
                                                                      kzr_image_t image)
{
    // Uses the same four slots as the light form, so an image set here takes the place of a light
    // set earlier for the same kind, and the other way round.
    return RunOperation([&] { return SetEnvironmentOverride(*this, light, kind, image, N::Image); });
}

kzr_status KzrContext::kzrEnvironmentLightGetEnvironmentOverride_impl(kzr_light_t light, kzr_uint kind,
                                                                      kzr_image_t* out_image)
{
    return RunOperation([&] { return GetEnvironmentOverride(light, kind, out_image); });
}

kzr_status KzrContext::kzrSkyLightSetTurbidity_impl(kzr_light_t light, kzr_float turbidity)
{
    return RunOperation(
        [&] { return SetLightFloat(light, N::SkyLight, KZR_SKY_LIGHT_TURBIDITY, turbidity, NanTest::None); });
}

kzr_status KzrContext::kzrSkyLightSetAlbedo_impl(kzr_light_t light, kzr_float albedo)
{
    return RunOperation(
        [&] { return SetLightFloat(light, N::SkyLight, KZR_SKY_LIGHT_ALBEDO, albedo, NanTest::None); });
}

kzr_status KzrContext::kzrSkyLightSetScale_impl(kzr_light_t light, kzr_float scale)
{
    return RunOperation([&] { return SetLightFloat(light, N::SkyLight, KZR_SKY_LIGHT_SCALE, scale, NanTest::None); });
}

kzr_status KzrContext::kzrSkyLightSetDirection_impl(kzr_light_t light, kzr_float x, kzr_float y, kzr_float z)
{
    return RunOperation([&] {
        SGNode* node = RequireNode(light, N::SkyLight);
        // The vector is stored as given, without normalising: (0, 2, 0) stays (0, 2, 0). The
        // fourth component is filled with zero.
        StoreAndNotify(node, KZR_SKY_LIGHT_DIRECTION, Kaltor::float3(x, y, z, 0.0f));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrIESLightSetRadiantPower3f_impl(kzr_light_t light, kzr_float r, kzr_float g, kzr_float b)
{
    return RunOperation([&] { return SetRadiantPower(light, N::IESLight, KZR_IES_LIGHT_RADIANT_POWER, r, g, b); });
}

kzr_status KzrContext::kzrIESLightSetImageFromFile_impl(kzr_light_t light, const char* path, kzr_int width,
                                                        kzr_int height)
{
    return RunOperation([&] {
        SGNode* node = RequireNode(light, N::IESLight);
        if (!path)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
        // A path that is not a readable regular file gives an empty text,
        // which the profile reader refuses.
        std::string text;
        ReadHostFile(path, text);
        // The path goes along with the text here, while the in-memory form passes null in its
        // place.
        StoreIesProfile(node, width, height, text, path);
        // Announced by a separate call after the profile is stored; if storing throws, this line
        // is skipped and no change is reported.
        node->NotifyPropertyChanged(KZR_IES_LIGHT_IMAGE_DESC, nullptr);
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrIESLightSetImageFromIESdata_impl(kzr_light_t light, const char* ies_data, kzr_int width,
                                                           kzr_int height)
{
    return RunOperation([&] {
        SGNode* node = RequireNode(light, N::IESLight);
        if (!ies_data)
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
        // No length comes with `ies_data`, so the text must end with a zero byte.
        StoreIesProfile(node, width, height, ies_data, nullptr);
        // The same key as in the file form, so receivers need not know where the profile came
        // from.
        node->NotifyPropertyChanged(KZR_IES_LIGHT_IMAGE_DESC, nullptr);
        return KZR_SUCCESS;
    });
}
