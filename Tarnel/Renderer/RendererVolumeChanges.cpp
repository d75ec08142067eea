// Heterogeneous-volume property changes: the transform, the three channels'
// grids, lookup tables and scales, and the name follow the core volume onto
// the engine volume.
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Plugin/TransformParts.h"
#include "Tarnel/Api.h"
#include <Base/NodeType.h>
#include <Base/Node.h>

namespace Tarnel
{
namespace
{
struct VolumeChannelKeys
{
    SGKey grid;
    SGKey lookup;
    SGKey lookupCount;
    SGKey scale;
    const char* name;
    const char* scaleName;
};

// One row per channel; the order is the engine's channel order.
constexpr VolumeChannelKeys kChannels[] = {
    {KZR_HETEROVOLUME_ALBEDO_GRID, KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES, KZR_HETEROVOLUME_ALBEDO_LOOKUP_VALUES_COUNT,
     KZR_HETEROVOLUME_ALBEDO_SCALE, "albedo", "albedo.scale"},
    {KZR_HETEROVOLUME_DENSITY_GRID, KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES,
     KZR_HETEROVOLUME_DENSITY_LOOKUP_VALUES_COUNT, KZR_HETEROVOLUME_DENSITY_SCALE, "density", "density.scale"},
    {KZR_HETEROVOLUME_EMISSION_GRID, KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES,
     KZR_HETEROVOLUME_EMISSION_LOOKUP_VALUES_COUNT, KZR_HETEROVOLUME_EMISSION_SCALE, "emission", "emission.scale"},
};
} // namespace

void Renderer::onVolumeChanged(Node* volumeNode, unsigned key, void*)
{
    Api& api = *m_api;
    SGPropertySet& p = volumeNode->properties;
    EngineNode* volume = engineNodeOf(volumeNode);

    if (key == KZR_HETEROVOLUME_TRANSFORM)
    {
        TransformParts t;
        if (!splitTransform(p.GetProperty<Kaltor::matrix>(key), t))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Singular transform matrix passed", m_contextNode);
        api.set(volume, "translation", t.translation.x, t.translation.y, t.translation.z, 0.f);
        api.set(volume, "rotation", t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w);
        api.set(volume, "scale", t.scale.x, t.scale.y, t.scale.z, 0.f);
        // Raised before the check, so the worlds rebuild even when it fails.
        DevApi::setDirty(&api, 0x20000);
        TARNEL_APPLY_CHECK("TarnelMesh: can't apply the setting", m_contextNode);
        return;
    }
    if (key == KZR_OBJECT_NAME)
    {
        volume->setName(p.GetProperty<SGString>(KZR_OBJECT_NAME).c_str());
        return;
    }
    for (const VolumeChannelKeys& c : kChannels)
    {
        if (key == c.grid)
        {
            SGNode* gridNode = p.GetProperty<SGNode*>(key);
            EngineNode* grid = gridNode ? engineNodeOf(gridNode) : nullptr;
            if (grid && api.getNodeType(grid) != NODE_GRID)
                KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "TarnelContext::SetParameter can't apply the setting",
                          m_contextNode);
            api.set(volume, c.name, grid);
            return;
        }
        if (key == c.lookup)
        {
            // The table stays alive through this reference for the call.
            const SGByteArray table = p.GetProperty<SGByteArray>(key);
            const SGUInt count = p.GetProperty<SGUInt>(c.lookupCount);
            api.setPtr(volume, c.name, reinterpret_cast<const float*>(table.get()), count);
            TARNEL_APPLY_CHECK("can't apply the setting", m_contextNode);
            return;
        }
        if (key == c.scale)
        {
            api.set(volume, c.scaleName, p.GetProperty<float>(key), 0.f, 0.f, 0.f);
            TARNEL_APPLY_CHECK("error", m_contextNode);
            return;
        }
    }
    // The count keys arrive with their table; other keys are not the
    // engine's.
}
} // namespace Tarnel
