/*
 * Resolves text keys of a heterogeneous volume into channel indices and member writes, using two
 * name tables whose order must match the GridType values.
 */
#include "Tarnel/ApiVolumes.h"

#include "Math/Quaternion.h"

#include <cstring>

namespace Tarnel::ApiVolumes
{
namespace
{
constexpr const char* kChannelNames[HeteroVolumeNode::GRID_TYPE_COUNT] = {"albedo", "density", "emission"};
constexpr const char* kScaleKeys[HeteroVolumeNode::GRID_TYPE_COUNT] = {"albedo.scale", "density.scale",
                                                                       "emission.scale"};
} // namespace

HeteroVolumeNode::GridType channelOf(const char* key)
{
    // A null key matches no name, so it ends at the albedo like an unknown one; strcmp is not
    // reached for it.
    for (int t = 0; t < HeteroVolumeNode::GRID_TYPE_COUNT; ++t)
        if (key && std::strcmp(key, kChannelNames[t]) == 0)
            return static_cast<HeteroVolumeNode::GridType>(t);
    return HeteroVolumeNode::GRID_ALBEDO;
}

void set(HeteroVolumeNode& volume, const char* key, const float4& v)
{
    // The key must not be null here: strcmp reads it at once.
    if (std::strcmp(key, "translation") == 0)
        volume.m_translation = v;
    else if (std::strcmp(key, "rotation") == 0)
        volume.m_quaternion = qtSet(v, v.w);
    else if (std::strcmp(key, "scale") == 0)
        volume.m_scale = v;
    else
        for (int t = 0; t < HeteroVolumeNode::GRID_TYPE_COUNT; ++t)
            if (std::strcmp(key, kScaleKeys[t]) == 0)
                volume.m_scaling[t] = v.x;
}
} // namespace Tarnel::ApiVolumes
