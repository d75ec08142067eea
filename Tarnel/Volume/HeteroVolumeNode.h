#pragma once

// A grid volume placed in the scene: up to three grids (albedo, density,
// emission) and the volume's position in the scene's list of heterogeneous
// volumes, which the GPU scene compiler writes before it compiles materials.
// Only what the material compiler reads is here so far.
#include "Tarnel/NodeType.h"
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

    // Position in the scene's volume list; -1 until the scene is compiled.
    int32_t m_volumeIndex = -1;

private:
    GridBase* m_grids[GRID_TYPE_COUNT] = {};
};
} // namespace Tarnel
