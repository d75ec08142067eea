#pragma once

// Whether a placed node's transform can be inverted: embree inverts every
// instance transform, and the engine divides by the scale to go from world
// to local space.
#include "Volume/TransformNode.h"

namespace Tarnel
{
// The smallest scale magnitude taken on any axis: its inverse stays far
// inside float range.
constexpr float kMinTransformScale = 1e-20f;

// True for a finite translation, a finite rotation of non-zero length and a
// finite scale of at least kMinTransformScale in magnitude on every axis.
bool hasInverse(const TransformNode& node);
} // namespace Tarnel
