// Shape property changes (meshes, instances and curves): the core shape's
// settings carried over to the engine shape; the material notices are in
// RendererShapeMaterials.cpp.
#include <cstdint>

#include <ChangeRecords.h>
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Plugin/TransformParts.h"
#include "Tarnel/Api.h"
#include <Base/Node.h>

namespace Tarnel
{
namespace
{
// The flags sent as (b, 0, 0, 0), b = 1 for any nonzero value.
struct FlagKey
{
    // The core property key. It is both what the notice is matched against and what the value is
    // read with.
    uint32_t key;
    const char* name;
};
// A further flag of this form needs only a row here. With KZR_SHAPE_VISIBILITY_SHADOW at 3, for
// example, "visible.shadow" goes out as (1, 0, 0, 0).
constexpr FlagKey kFlagKeys[] = {
    {KZR_SHAPE_VISIBILITY_PRIMARY_ONLY_FLAG, "visible.primary"},
    {KZR_SHAPE_SHADOW_CATCHER_FLAG, "shadowcatcher"},
    {KZR_SHAPE_VISIBILITY_SHADOW, "visible.shadow"},
    {KZR_SHAPE_VISIBILITY_REFLECTION, "visible.reflection"},
    {KZR_SHAPE_VISIBILITY_REFRACTION, "visible.refraction"},
    {KZR_SHAPE_VISIBILITY_TRANSPARENT, "visible.transparent"},
    {KZR_SHAPE_VISIBILITY_DIFFUSE, "visible.diffuse"},
    {KZR_SHAPE_VISIBILITY_GLOSSY_REFLECTION, "visible.reflection.glossy"},
    {KZR_SHAPE_VISIBILITY_GLOSSY_REFRACTION, "visible.refraction.glossy"},
    {KZR_SHAPE_VISIBILITY_LIGHT, "visible.light"},
    {KZR_SHAPE_REFLECTION_CATCHER_FLAG, "reflectioncatcher"},
};

// The unsigned values sent with set1u as they are.
constexpr FlagKey kUnsignedKeys[] = {
    {KZR_SHAPE_OBJECT_GROUP_ID, "objectgroupid"},
    {KZR_SHAPE_LAYER_MASK, "layer"},
    {KZR_SHAPE_LIGHT_GROUP_ID, "lightgroup"},
    {KZR_SHAPE_OBJECT_ID, "shapeid"},
};

// Searches the rows in order and returns the first match. Null means the key is not in this table,
// which is how onShapeChanged knows to go on to its next step.
template <size_t N>
const char* nameOf(const FlagKey (&table)[N], unsigned key)
{
    for (const FlagKey& entry : table)
        if (entry.key == key)
            return entry.name;
    return nullptr;
}

} // namespace

// Looks the key up in the two tables first and only then enters the switch, so a key that has a
// table row never reaches a case. New values come from the property set; data matters only to the
// per-face materials and the per-vertex values.
void Renderer::onShapeChanged(Node* shape, unsigned key, void* data)
{
    Api& api = *m_api;
    SGPropertySet& p = shape->properties;
    if (const char* name = nameOf(kFlagKeys, key))
    {
        // Compared with zero rather than cast, so 2 or -1 also becomes 1.
        const float b = p.GetProperty<SGInt>(key) != 0 ? 1.0f : 0.0f;
        api.set(engineNodeOf(shape), name, b, 0.0f, 0.0f, 0.0f);
        return;
    }
    if (const char* name = nameOf(kUnsignedKeys, key))
    {
        api.set1u(engineNodeOf(shape), name, p.GetProperty<SGUInt>(key));
        return;
    }
    // Reads the property under the key being reported, so it fits only keys that hold a float3.
    // The fourth component is always the argument w; the property's own is not passed on.
    auto sendVector = [&](const char* name, float w) {
        const Kaltor::float3 v = p.GetProperty<Kaltor::float3>(key);
        api.set(engineNodeOf(shape), name, v.x, v.y, v.z, w);
    };

    switch (key)
    {
    case KZR_SHAPE_TRANSFORM:
    {
        // Both tests run before the first engine call, so a rejected matrix leaves the engine
        // shape with its previous transform. The invertibility test comes first, and
        // splitTransform is not called when it fails.
        TransformParts parts;
        const Kaltor::matrix& m = p.GetProperty<Kaltor::matrix>(key);
        // A shape whose transform has no inverse cannot be traced.
        if (!isInvertibleTransform(m) || !splitTransform(m, parts))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Singular transform matrix passed", m_contextNode);
        EngineNode* engine = engineNodeOf(shape);
        const Kaltor::float3& t = parts.translation;
        const Kaltor::float3& r = parts.rotation;
        const Kaltor::float3& s = parts.scale;
        api.set(engine, "translation", t.x, t.y, t.z, 0.0f);
        api.set(engine, "rotation", r.x, r.y, r.z, r.w);
        api.set(engine, "scale", s.x, s.y, s.z, 0.0f);
        // One check covers the three calls above, so an error surfaces only after translation,
        // rotation and scale have all been sent.
        TARNEL_APPLY_CHECK("TarnelMesh: can't apply the setting", m_contextNode);
        return;
    }
    case KZR_SHAPE_MATERIAL: changeShapeMaterial(shape, engineNodeOf(shape)); return;
    case KZR_SHAPE_MATERIALS_PER_FACE: changeFaceMaterials(shape, engineNodeOf(shape), data); return;
    case KZR_SHAPE_LINEAR_MOTION: sendVector("linearmotion", 0.0f); return;
    case KZR_SHAPE_ANGULAR_MOTION:
    {
        // Read here for its w, which sendVector would otherwise replace with a constant as it does
        // for the linear and scale motion.
        const Kaltor::float3 v = p.GetProperty<Kaltor::float3>(key);
        sendVector("angularmotion", v.w);
        return;
    }
    case KZR_SHAPE_SCALE_MOTION: sendVector("scalemotion", 1.0f); return;
    case KZR_SHAPE_SUBDIVISION_FACTOR:
        // The stored value is unsigned but is sent as a float, which is exact up to 16777216.
        api.set(engineNodeOf(shape), "subd", static_cast<float>(p.GetProperty<SGUInt>(key)));
        return;
    case KZR_SHAPE_DISPLACEMENT_SCALE:
    {
        const Kaltor::float2 range = p.GetProperty<Kaltor::float2>(key);
        api.set(engineNodeOf(shape), "displacementscalerange", range.x, range.y, 0.0f, 0.0f);
        return;
    }
    case KZR_SHAPE_SUBDIVISION_CREASEWEIGHT:
        api.set(engineNodeOf(shape), "subd.creaseweight", p.GetProperty<float>(key));
        return;
    case KZR_SHAPE_SUBDIVISION_BOUNDARYINTEROP:
    {
        // This value cannot sit in kUnsignedKeys, since the core's rule has to be translated to
        // the engine's before it is sent.
        const auto rule = static_cast<kzr_subdiv_boundary_interfop_type>(p.GetProperty<SGUInt>(key));
        api.set1u(engineNodeOf(shape), "subd.boundaryinterpolation", KZRtoTarnel_subdinterop(rule));
        return;
    }
    case KZR_SHAPE_VOLUME_MATERIAL:
    {
        // The volume belongs to the shape's own description, the first in the list, not to the
        // engine shape or the per-face descriptions. shapeDescriptions throws rather than return
        // an empty list, so front() is valid. An instance that has no list yet gets its
        // description made by this call.
        gm::GraphMaterialDesc* first = shapeDescriptions(shape, nullptr).front();
        // A null material comes back from engineMaterialOf as null, so clearing the property sends
        // null for "map_vol".
        api.set(first, "map_vol", engineMaterialOf(p.GetProperty<SGNode*>(key)));
        return;
    }
    case KZR_SHAPE_HETERO_VOLUME:
    {
        gm::GraphMaterialDesc* first = shapeDescriptions(shape, nullptr).front();
        SGNode* volume = p.GetProperty<SGNode*>(key);
        // Null is passed on as well, so clearing the core property reaches the description.
        api.set(first, "heterovol", volume ? engineNodeOf(volume) : nullptr);
        return;
    }
    case KZR_SHAPE_DISPLACEMENT_MATERIAL:
        // Unlike the volume material, displacement is set on the engine shape itself, so no
        // description is needed.
        api.set(engineNodeOf(shape), "displacement", engineMaterialOf(p.GetProperty<SGNode*>(key)));
        return;
    case KZR_SHAPE_PER_VERTEX_VALUE0:
    case KZR_SHAPE_PER_VERTEX_VALUE1:
    case KZR_SHAPE_PER_VERTEX_VALUE2:
    case KZR_SHAPE_PER_VERTEX_VALUE3:
    {
        const auto* change = static_cast<const VertexValueChange*>(data);
        // A missing record or a count of zero or less returns before the engine node is looked up.
        if (!change || change->count <= 0)
            return;
        EngineNode* engine = engineNodeOf(shape);
        // Relies on the four keys being consecutive: VALUE2 minus VALUE0 gives set 2.
        const int set = static_cast<int>(key - KZR_SHAPE_PER_VERTEX_VALUE0);
        // A vertex outside the shape stops at the first such value, with the
        // engine's refusal as the status.
        for (int32_t j = 0; j < change->count; ++j)
        {
            // Checked after each value, not once at the end. With a count of 3 and a refusal at j
            // = 1, the value for j = 0 stays set and the one for j = 2 is never sent.
            api.set1f(engine, change->values[j], set, change->vertexIndices[j]);
            TARNEL_APPLY_CHECK("TarnelMesh: can't apply the setting", m_contextNode);
        }
        return;
    }
    case KZR_OBJECT_NAME: engineNodeOf(shape)->setName(p.GetProperty<SGString>(key).c_str()); return;
    default:
        // The shadow flag, motion transforms, the subdivision ratio cap, the
        // static mark, curve data and every other key.
        return;
    }
}
} // namespace Tarnel
