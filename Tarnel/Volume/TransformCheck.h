#pragma once

// Whether a placed node's transform can be inverted: embree inverts every
// instance transform, and the engine divides by the scale to go from world
// to local space.
#include "Plugin/TransformParts.h"
#include "Volume/TransformNode.h"

namespace Tarnel
{
// True for a finite translation, a finite rotation of non-zero length and a
// finite scale of at least kMinTransformScale in magnitude on every axis.
bool hasInverse(const TransformNode& node);
} // namespace Tarnel
