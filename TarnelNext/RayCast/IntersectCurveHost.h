#pragma once

// The host build of the curve texts: s_CurveFuncs, s_Curve and s_CurveHWI
// compiled as C++ inside namespace TarnelNext after the triangle traversal
// texts (their BVH records and slab test) and the node-intersection model
// of the hardware traversal, which the four-wide curve traversal always
// runs on the host. The host curve casts call intersect_curve and
// intersect_curve_hwi from many threads at once; they keep no state.
#include "RayCast/IntersectHWIHost.h"
#include "RayCast/IntersectHost.h"

namespace TarnelNext
{
using Hwi::BvhDescriptor;
using Hwi::hw_add_ulp;
using Hwi::Hwi_level;
using Hwi::Hwi_vec;
using Hwi::HwiLevel;
using Hwi::hw_bvh64_intersect_ray;
using Hwi::hw_ray_box_test;
using Hwi::intersectBvhNode64;
using Hwi::pack_bvh_descriptor;
using Hwi::PackedBvhDescriptor;
using Hwi::unpack_bvh_descriptor;

#ifndef S_CURVE_IMPLEMENTATION
#define S_CURVE_IMPLEMENTATION 1
#endif
#ifndef S_CURVE_HWI_IMPLEMENTATION
#define S_CURVE_HWI_IMPLEMENTATION 1
#endif
#include "Core/ClKernels/s_CurveFuncs.cl"
#include "Core/ClKernels/s_Curve.cl"
#include "Core/ClKernels/s_CurveHWI.cl"

static_assert(sizeof(CurveHit) == 48);
} // namespace TarnelNext
