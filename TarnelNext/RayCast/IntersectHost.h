#pragma once

// The host build of the traversal texts: s_IntersectTriangle and
// s_intersect4 compiled as C++ inside namespace TarnelNext after the kernel
// library, with the BVH records and bits of FatBVH.h standing in for the
// texts' device declarations. The host ray casts run this code on many
// threads at once; it keeps no state between calls.
#include "Core/KernelLibrary.h"
#include "RayCast/FatBVH.h"

namespace TarnelNext
{
using Tarnel::LIGHT_DISK;
using Tarnel::LIGHT_SPHERE;
using Tarnel::NODE_LIGHT;

constexpr u32 SECOND_TRI = BVH_SECOND_TRI;
constexpr u32 LEAF_FLAG = BVH_LEAF_FLAG;
constexpr u32 TOP_FLAG = BVH_TOP_FLAG;
constexpr u32 OFFSET_MASK = BVH_OFFSET_MASK;
typedef FatBVH::LeafNode LeafNode;
typedef FatBVH::Node FatNode;

#include "Core/ClKernels/s_IntersectTriangle.cl"
#include "Core/ClKernels/s_intersect4.cl"
} // namespace TarnelNext
