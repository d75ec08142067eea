#pragma once

// The host build of the hardware-intersection texts: the descriptor packing,
// the reference model of the node-intersection operation and the two-level
// traversal of s_IntersectHWI compiled as C++ inside TarnelNext::Hwi (its
// intersect shares its name with the four-wide traversal's). The host and
// the device run the same text, so they return the same words.
#include "Core/KernelLibrary.h"

#include <cmath>
#include <limits>

namespace TarnelNext::Hwi
{
using Tarnel::LIGHT_DISK;
using Tarnel::LIGHT_SPHERE;
using Tarnel::make_uint4;
using Tarnel::NODE_LIGHT;

#include "Core/ClKernels/s_IntersectHWI.cl"
} // namespace TarnelNext::Hwi
