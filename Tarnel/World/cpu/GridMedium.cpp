#include "World/cpu/GridMedium.h"

#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Volume/GridBase.h"
#include "Volume/HeteroVolumeNode.h"
#include "World/cpu/PathSampling.h"

namespace Tarnel::RtEmbreePtImpl
{
const HeteroVolumeNode* heteroVolumeOf(const MaterialNode* material)
{
    const auto* desc = dynamic_cast<const gm::GraphMaterialDesc*>(material);
    return desc ? dynamic_cast<const HeteroVolumeNode*>(desc->m_heteroVolume) : nullptr;
}

bool sampleGridChannel(const HeteroVolumeNode& volume, int type, const float4& localPoint, float4& out)
{
    const GridBase* grid = volume.get(type);
    half value(0.f);
    if (grid == nullptr || !grid->sample(localPoint, &value)) return false;
    out = volume.getMap(type).map(volume.getScale(type) * float(value));
    return true;
}

float findScatterLocation(const HeteroVolumeNode* volume, const float4& origin, const float4& direction,
                          RandomNumberGenBase* generator, float tMin, float tMax)
{
    if (volume == nullptr) return tMax;
    const auto density = [volume](const float4& p) {
        float4 d = {0.f, 0.f, 0.f, 0.f};
        return sampleGridChannel(*volume, HeteroVolumeNode::GRID_DENSITY, volume->invTransform(p), d) ? d.x : 0.f;
    };
    return deltaTrack(density, volume->getMap(HeteroVolumeNode::GRID_DENSITY).getMax(), origin, direction, generator,
                      tMin, tMax);
}
} // namespace Tarnel::RtEmbreePtImpl
