#pragma once

// A grid volume placed in the scene: up to three grids (albedo, density,
// emission) and the volume's position in the scene's list of heterogeneous
// volumes, which the GPU scene compiler writes before it compiles materials.
// Each channel has a value scale ("albedo.scale", "density.scale",
// "emission.scale") and a remap curve.
#include "Tarnel/NodeType.h"
#include "Volume/RemapFunction.h"
#include "Volume/TransformNode.h"

#include <cstdint>

namespace Tarnel
{
class GridBase;

class HeteroVolumeNode : public TransformNode
{
public:
    enum GridType : int32_t
    {
        GRID_ALBEDO = 0,
        GRID_DENSITY = 1,
        GRID_EMISSION = 2,
        GRID_TYPE_COUNT = 3,
    };

    HeteroVolumeNode() { m_type = NODE_HETERO_VOLUME; }
    ~HeteroVolumeNode() override = default;

    // The channel's grid; null when it has none or the channel is unknown.
    GridBase* get(int32_t type) const { return type >= 0 && type < GRID_TYPE_COUNT ? m_grids[type] : nullptr; }
    void set(int32_t type, GridBase* grid)
    {
        if (type >= 0 && type < GRID_TYPE_COUNT) m_grids[type] = grid;
    }

    // The channel's remap curve; an unknown channel reads the density's.
    const RemapFunction& getMap(int32_t type) const { return m_maps[valid(type) ? type : GRID_DENSITY]; }
    RemapFunction& getMap(int32_t type) { return m_maps[valid(type) ? type : GRID_DENSITY]; }
    // The channel's value scale (1 by default; 0 for an unknown channel).
    float getScale(int32_t type) const { return valid(type) ? m_scales[type] : 0.f; }
    void setScale(int32_t type, float scale)
    {
        if (valid(type)) m_scales[type] = scale;
    }

    // Position in the scene's volume list; -1 until the scene is compiled.
    int32_t m_volumeIndex = -1;

private:
    static bool valid(int32_t type) { return type >= 0 && type < GRID_TYPE_COUNT; }

    GridBase* m_grids[GRID_TYPE_COUNT] = {};
    RemapFunction m_maps[GRID_TYPE_COUNT];
    float m_scales[GRID_TYPE_COUNT] = {1.f, 1.f, 1.f};
};
} // namespace Tarnel
