#pragma once

// The transform split the engine's nodes take (shared with the second
// engine), and the check the first engine's volumes and shapes need.
#include <Math/matrix.h>

#include "Plugin/TransformParts.h"

namespace Tarnel
{
// True when the linear part of m (its upper 3 x 3) can be inverted in float:
// every axis is finite and at least kMinTransformScale long, and the
// axes are far from coplanar (|det| at least 1e-6 of the product of their
// lengths, so a uniformly small but well-shaped transform passes).
bool isInvertibleTransform(const Kaltor::matrix& m);
} // namespace Tarnel
