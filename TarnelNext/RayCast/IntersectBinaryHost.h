#pragma once

// The host build of the binary fat-node traversal (s_Intersect): its
// intersect and intersect1 share their names with the four-wide ones, so
// they live in their own namespace, TarnelNext::Bvh2.
#include "RayCast/IntersectHost.h"

namespace TarnelNext::Bvh2
{
#include "Core/ClKernels/s_Intersect.cl"
} // namespace TarnelNext::Bvh2
