#pragma once

// A heterogeneous volume placed in the scene (node kind 10, change kind
// 0x20000): three channels (albedo, density, emission), each with an
// optional grid, a scaling factor and a remap curve. A channel's colour at a
// world point is remap(scaling x grid value at invTransform(point)).
#include "Base/Allocator.h"
#include "Volume/TransformNode.h"

#include <cstdint>

namespace Tarnel
{
class GridBase;
class RemapFunction;

class HeteroVolumeNode : public TransformNode
{
public:
    TN_DECLARE_ALLOCATOR(HeteroVolumeNode)

    static constexpr unsigned kChangeKind = 0x20000;
    static constexpr uint32_t kUnnumbered = 0xFFFFFFFFu;

    // Indexes the channel arrays; callers pass one of the three channels.
    enum GridType : int32_t
    {
        GRID_ALBEDO = 0,
        GRID_DENSITY = 1,
        GRID_EMISSION = 2,
        GRID_TYPE_COUNT = 3,
    };

    // Identity transform, no grids, scaling 1, three empty remap curves.
    HeteroVolumeNode();
    // Releases each channel's grid, then its curve.
    ~HeteroVolumeNode() override;
    HeteroVolumeNode(const HeteroVolumeNode&) = delete;
    HeteroVolumeNode& operator=(const HeteroVolumeNode&) = delete;

    // Binds grid to channel t, holding one reference on it; null clears it.
    void set(GridType t, const GridBase* grid);
    GridBase* get(GridType t) const { return m_grids[t]; }
    // The channel's curve, never null.
    RemapFunction* getMap(GridType t) const { return m_maps[t]; }
    void setMap(GridType t, int count, const float* rgb);

    // Translation, scale, conjugated rotation, volume index, scaling, then
    // per channel the grid and the curve. A channel without a grid writes
    // the payload of an empty grid, which reads back as no grid.
    void serialize(StreamBase& stream) const override;
    // Reads that payload into a freshly constructed volume.
    void deserialize(StreamBase& stream, unsigned version) override;

    float m_scaling[GRID_TYPE_COUNT] = {1.f, 1.f, 1.f};
    // Position in the scene's volume list, written by the GPU scene compiler.
    uint32_t m_volumeIndex = kUnnumbered;

private:
    GridBase* m_grids[GRID_TYPE_COUNT] = {};
    RemapFunction* m_maps[GRID_TYPE_COUNT] = {};
};
} // namespace Tarnel
