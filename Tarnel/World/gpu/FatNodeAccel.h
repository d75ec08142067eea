#pragma once

// Moving the fat-node array to and from the device: the upload after a
// compile and the in-place refit of the top tree after a transform change.
#include "Base/Array.h"
#include "World/gpu/FatNodeTree.h"

namespace kvn
{
class Device;
}

namespace Tarnel
{
class RayCastAccelBase;
class ShapeBase;

namespace FatNodeAccel
{
// Uploads nodes into accel's node buffer (made on device when accel is
// null). An empty array leaves a new, empty accel in place of the old one.
// A buffer that already holds enough bytes is reused. Returns 0, or 2 when
// the buffer cannot be allocated.
int upload(const Array<FatNode, 0>& nodes, kvn::Device* device, RayCastAccelBase*& accel);

// Refits the top tree in the device buffer to the shapes' current
// placement and motion over the shutter interval; the bottom trees and the
// tree's shape are untouched. shapes must be the list of the last build.
void updateTransform(const Array<ShapeBase*>& shapes, const FatNodeTree::Layout& layout, RayCastAccelBase* accel,
                     float shutterInterval);
} // namespace FatNodeAccel
} // namespace Tarnel
