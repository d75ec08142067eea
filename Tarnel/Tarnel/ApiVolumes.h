#pragma once

// The heterogeneous-volume keys of the string-keyed interface: which channel
// a key names, and the four-float settings of a volume.
#include "Math/VectorTypes.h"
#include "Volume/HeteroVolumeNode.h"

namespace Tarnel
{
namespace ApiVolumes
{
// "albedo" 0, "density" 1, "emission" 2; any other key the albedo.
HeteroVolumeNode::GridType channelOf(const char* key);
// "translation", "rotation" (axis and angle in radians), "scale" and the
// channels' "<channel>.scale" (x); other keys change nothing. The caller
// notifies the volume in every case.
void set(HeteroVolumeNode& volume, const char* key, const float4& v);
} // namespace ApiVolumes
} // namespace Tarnel
