#pragma once

// The host build of the shading kernel library: the library texts compiled
// as C++ inside namespace TarnelNext with CPU_IMPLEMENTATION defined, in the
// order of the device programs, without kernel entry points. The CPU
// integrators and the displacement step run these functions. Texts that only
// device programs use (frame-buffer atomics, the wavefront path records) are
// left out. The out-of-core texture fetch is compiled too, for its page
// request and lookups, though the host reads textures in core.
//
// A few functions (texture fetches, SAT_getSum, putPageRequest,
// execArithmetic, normalmapImpl) are out of line: declared here and defined
// once, by KernelLibrary.cpp, which defines TNN_KERNEL_LIBRARY_OUT_OF_LINE.
//
// The host forms differ from the device ones only where the texts say so:
// exact trigonometry and PI, the host normalize3, getBasis by reference,
// slerp in double precision, every camera model compiled in, motion always
// on.
#include "Common/LogWriter.h"
#include "Core/KernelTypes.h"

#include <Cache/OocLineRules.h>
#include <Sampling/CmjHash.h>

#include <Base/Atomic.h>
#include <Math/Half.h>
#include <Math/Matrix4x4.h>
#include <Math/Quaternion.h>
#include <Math/VectorMath.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace TarnelNext
{
// The node kinds the texts compare with (the host declares them).
using Tarnel::NODE_SHAPE;
// The out-of-core line header and set hash of the host cache.
using Tarnel::oocLineHeader;
using Tarnel::oocPrimeHash;
using Tarnel::oocSameLine;
using std::asin;
using std::fmod;
using std::log;
using std::log2;
using std::pow;

#include "Core/ClKernels/Math.cl"
TN_HIT_NORMAL_ACCESS
#include "Core/ClKernels/s_Random.cl"
#include "Core/ClKernels/Random.cl"
#include "Core/ClKernels/s_Funcs.cl"
#include "Core/ClKernels/s_Camera.cl"
#include "Core/ClKernels/s_Scene.cl"
#include "Core/ClKernels/s_Texture.cl"
#include "Core/ClKernels/s_TextureOoc.cl"
#include "Core/ClKernels/s_ClosureParams.cl"
#include "Core/ClKernels/s_Brdf.cl"
#include "Core/ClKernels/LpeTypes.cl"
#include "Core/ClKernels/s_Regex.cl"
#include "Core/ClKernels/s_LpeState.cl"
#include "Core/ClKernels/s_LightSampler.cl"
#include "Core/ClKernels/Noise.cl"
#include "Core/ClKernels/s_Sat.cl"
#include "Core/ClKernels/s_Builtin.cl"
#include "Core/ClKernels/s_MatXFuncs.cl"
#include "Core/ClKernels/s_RenderMode.cl"
#include "Core/ClKernels/s_ShaderExec.cl"
#include "Core/ClKernels/s_LightPdf.cl"
#include "Core/ClKernels/s_Light.cl"
#include "Core/ClKernels/s_EnvLight.cl"
#include "Core/ClKernels/s_Aov.cl"
#include "Core/ClKernels/s_RayExtension.cl"
} // namespace TarnelNext
