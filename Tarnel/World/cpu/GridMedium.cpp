/*
 * Finds where a ray scatters inside a grid volume. findScatterLocation gives deltaTrack a density
 * callback and the bound from densityMajorant; the callback takes each point into the volume's
 * space and reads the density grid through sampleGridChannel. The functions keep no state of their
 * own between calls.
 */
#include "World/cpu/GridMedium.h"

#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Volume/GridBase.h"
#include "Volume/HeteroVolumeNode.h"
#include "Volume/RemapFunction.h"
#include "EngineBase/PathSampling.h"

namespace Tarnel::RtEmbreePtImpl
{
const HeteroVolumeNode* heteroVolumeOf(const MaterialNode* material)
{
    // A null material, one of another class and a description without such a volume all end as
    // null.
    const auto* desc = dynamic_cast<const gm::GraphMaterialDesc*>(material);
    return desc ? dynamic_cast<const HeteroVolumeNode*>(desc->m_heteroVolume) : nullptr;
}

bool sampleGridChannel(const HeteroVolumeNode& volume, int type, const float4& localPoint, float4& out)
{
    const auto channel = static_cast<HeteroVolumeNode::GridType>(type);
    const GridBase* grid = volume.get(channel);
    half value(0.f);
    if (grid == nullptr || !grid->sample(localPoint, &value)) return false;
    // Scaling comes before the curve: a grid value of 0.5 with scaling 2 is looked up at 1.
    out = volume.getMap(channel)->map(volume.m_scaling[channel] * float(value));
    return true;
}

float densityMajorant(const HeteroVolumeNode& volume)
{
    // An empty curve is the identity, whose maximum the device code takes
    // as 1; a curve with samples bounds the density by its largest sample.
    const RemapFunction* map = volume.getMap(HeteroVolumeNode::GRID_DENSITY);
    return map->getCount() == 0 ? 1.f : map->getMax().x;
}

float findScatterLocation(const HeteroVolumeNode* volume, const float4& origin, const float4& direction,
                          RandomNumberGenBase* generator, float tMin, float tMax)
{
    if (volume == nullptr) return tMax;
    const auto density = [volume](const float4& p) {
        float4 d = {0.f, 0.f, 0.f, 0.f};
        // Points where the grid has no data count as density 0.
        return sampleGridChannel(*volume, HeteroVolumeNode::GRID_DENSITY, volume->invTransform(p), d) ? d.x : 0.f;
    };
    return deltaTrack(density, densityMajorant(*volume), origin, direction, generator, tMin, tMax);
}
} // namespace Tarnel::RtEmbreePtImpl
