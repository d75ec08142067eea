#pragma once

// The shading kernels' library on the host: after the records
// (KernelTypes.h), the texts Math, s_Random, Random, s_Funcs, s_Camera,
// s_Scene, Pixel, s_Aov, s_RenderMode, Noise and s_Builtin compiled as C++
// inside namespace TarnelNext with CPU_IMPLEMENTATION defined. The host forms
// differ from the device ones only where the texts say so (exact
// trigonometry and PI, the host normalize3, getBasis by reference, slerp in
// double precision, every camera model compiled in, motion always on).
#include "Core/KernelTypes.h"

#include <Math/Half.h>
#include <Math/Matrix4x4.h>
#include <Math/Quaternion.h>
#include <Math/VectorMath.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace TarnelNext
{
// The node kinds the texts compare with (the host declares them).
using Tarnel::NODE_SHAPE;

#include "Core/ClKernels/Math.cl"
#include "Core/ClKernels/s_Random.cl"
#include "Core/ClKernels/Random.cl"
#include "Core/ClKernels/s_Funcs.cl"
#include "Core/ClKernels/s_Camera.cl"
#include "Core/ClKernels/s_Scene.cl"
#include "Core/ClKernels/Pixel.cl"
#include "Core/ClKernels/s_Aov.cl"
#include "Core/ClKernels/s_RenderMode.cl"
#include "Core/ClKernels/Noise.cl"
#include "Core/ClKernels/s_Builtin.cl"
} // namespace TarnelNext
