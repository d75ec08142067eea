#pragma once

// The device programs of the second engine: each is one ordered list of
// embedded texts, concatenated in list order into one translation unit (no
// text includes another; later texts call earlier ones). The lists are made
// once when the library loads and never change.
#include "kvn/KernelPrefixPath.h"

namespace kvn
{
class CompileOptions;
class Device;
} // namespace kvn

#include <cstdint>

namespace TarnelNext::ClKernels
{
// Where the program files of each device type live (they name the kernel
// binary cache entries and the developer's on-disk override): 0 OpenCL, 2 and
// 3 the other back ends.
const kvn::KernelPrefixPath& kernelPrefixPath();

// The build flags every program of the engine takes on `device`: on OpenCL,
// subnormals flushed to zero (subnormal intermediates, squares of tiny vector
// components, cost a microcode assist per operation where PoCL runs kernels
// on the CPU, and none of them carries weight in a picture).
void addDeviceBuildFlags(kvn::CompileOptions& options, const kvn::Device* device);

struct SourceList
{
    const char* const* m_texts;
    int32_t m_count;
};

// The programs, numbered as their lists.
enum class Program : int32_t
{
    Normalization = 1,  // "NormalizationKernel": the render context's resolve
    PrefixScan,         // "PrefixScanKernels": PrefixScan::scan
    OocCache,           // "OocCacheKernel": the out-of-core texture cache uploads
    RayCastSimple,      // "RayCastSimpleKernels": two-level cast, also the hardware caster's first program
    RayCastHWI,         // "RayCastHWIKernels": hardware-intersection cast
    RayCastCurve,       // "RayCastCurveKernels": both curve casters
    RayCastOoc1,        // "RayCastOoc1Kernels": out-of-core cast, four-wide program
    RayCastOoc,         // "RayCastOocKernels": out-of-core cast, binary program
    PrimaryRayGenDebug, // "PrimaryRayGenKernelDebug": debug and diffuse integrators
    RayCastTest,        // "IntegratorGpuRayCastTestKernel"
    SimpleShader,       // "IntegratorGpuSimpleShaderKernel": simple and contour integrators
    Simple,             // "IntegratorGpuSimpleKernel"
    SimpleFirstHit,     // "IntegratorGpuSimpleKernelFirstHit": the simple integrator's render modes
    LpeRegex,           // "LpeRegex": light path expression matching
    Contour,            // "IntegratorGpuContourKernel"
};
constexpr int32_t kProgramCount = 15;

// The program's name, the last part of its path ("NormalizationKernel").
const char* programName(Program program);
// The names of its texts in list order, without the source extension.
const char* const* programTextNames(Program program, int32_t& count);
// The texts themselves, ready for kvn::Device::getKernel.
SourceList programSources(Program program);

// The older entry points of the three utility programs.
SourceList prefixScanSources();
SourceList cacheLineSources();
SourceList normalizationSources();
} // namespace TarnelNext::ClKernels
