#pragma once

// Grid volumes as media of the CPU path tracer: the remapped, scaled value
// of a grid at a point, and the free-flight distance by delta tracking on
// the density grid. Nothing allocates.
#include "Math/VectorTypes.h"

namespace Tarnel
{
class HeteroVolumeNode;
class MaterialNode;
class RandomNumberGenBase;

namespace RtEmbreePtImpl
{
// The grid volume of a material description, or null.
const HeteroVolumeNode* heteroVolumeOf(const MaterialNode* material);

// remap(scale * value) of grid `type` at the volume-local point; false,
// with out untouched, when the volume has no such grid or the grid holds no
// data there.
bool sampleGridChannel(const HeteroVolumeNode& volume, int type, const float4& localPoint, float4& out);

// The density majorant of delta tracking: the x lane of the density
// curve's maximum, or 1 for the empty (identity) curve.
float densityMajorant(const HeteroVolumeNode& volume);

// Delta tracking along origin + t direction from tMin on the density grid,
// the density map's maximum as majorant: the collision distance, or tMax
// when the ray passes tMax (or no volume is given).
float findScatterLocation(const HeteroVolumeNode* volume, const float4& origin, const float4& direction,
                          RandomNumberGenBase* generator, float tMin, float tMax);
} // namespace RtEmbreePtImpl
} // namespace Tarnel
