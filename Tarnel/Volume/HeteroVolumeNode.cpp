/*
 * Owns the grids and curves of the volume's three channels by reference count and streams them
 * with the transform. A curve exists for each channel from construction to destruction, while a
 * grid may be null. Writing and reading must keep the same field order, since the stream carries
 * no tags.
 */
#include "Volume/HeteroVolumeNode.h"

#include "Base/Error.h"
#include <Base/NodeType.h>
#include "Volume/GridBase.h"
#include "Volume/RemapFunction.h"
#include "Volume/SparseGrid.h"

namespace Tarnel
{
HeteroVolumeNode::HeteroVolumeNode() : TransformNode(kChangeKind)
{
    m_type = NODE_HETERO_VOLUME;
    // A constructor that throws gets no destructor call, so the curves made so far are released
    // here; m_maps starts out null, which marks those not reached.
    try
    {
        for (RemapFunction*& map : m_maps)
            map = new RemapFunction;
    }
    catch (...)
    {
        for (RemapFunction* map : m_maps)
            if (map)
                map->removeReference();
        throw;
    }
}

HeteroVolumeNode::~HeteroVolumeNode()
{
    for (int t = 0; t < GRID_TYPE_COUNT; ++t)
    {
        if (m_grids[t])
            m_grids[t]->removeReference();
        m_maps[t]->removeReference();
    }
}

void HeteroVolumeNode::set(GridType t, const GridBase* grid)
{
    // The new reference comes before the old one is dropped: rebinding the same grid could
    // otherwise delete it when this volume is its last owner.
    GridBase* g = const_cast<GridBase*>(grid);
    if (g)
        g->addReference();
    if (m_grids[t])
        m_grids[t]->removeReference();
    m_grids[t] = g;
}

void HeteroVolumeNode::setMap(GridType t, int count, const float* rgb)
{
    m_maps[t]->set(count, rgb);
}

void HeteroVolumeNode::serialize(StreamBase& stream) const
{
    // The stream holds the conjugate; deserialize conjugates again to get m_quaternion back.
    const float4 rotation = qtConjugate(m_quaternion);
    stream.write(&m_translation, sizeof m_translation);
    stream.write(&m_scale, sizeof m_scale);
    stream.write(&rotation, sizeof rotation);
    stream.write(&m_volumeIndex, sizeof m_volumeIndex);
    stream.write(m_scaling, sizeof m_scaling);
    for (int t = 0; t < GRID_TYPE_COUNT; ++t)
    {
        if (m_grids[t])
            m_grids[t]->serialize(stream);
        else
            SparseGrid<half, 8>().serialize(stream);
        m_maps[t]->serialize(stream);
    }
}

void HeteroVolumeNode::deserialize(StreamBase& stream, unsigned version)
{
    float4 rotation{};
    stream.read(&m_translation, sizeof m_translation);
    stream.read(&m_scale, sizeof m_scale);
    stream.read(&rotation, sizeof rotation);
    m_quaternion = qtConjugate(rotation);
    stream.read(&m_volumeIndex, sizeof m_volumeIndex);
    stream.read(m_scaling, sizeof m_scaling);
    for (int t = 0; t < GRID_TYPE_COUNT; ++t)
    {
        GridBase* grid = GridBase::allocate(0);
        try
        {
            grid->deserialize(stream, version);
        }
        catch (...)
        {
            grid->removeReference();
            throw;
        }
        // The payload of a grid that was never built stands for a channel
        // without a grid.
        set(static_cast<GridType>(t), nullptr);
        if (grid->getSerializedDataSize() == grid->getHeaderSize())
            grid->removeReference();
        else
            m_grids[t] = grid; // the volume keeps the creating reference
        // The curve follows in the stream even for a channel without a grid.
        m_maps[t]->deserialize(stream, version);
    }
}
} // namespace Tarnel
