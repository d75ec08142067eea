#pragma once

// The source lists the engine's device programs are built from. A device
// program is never one file: it is the concatenation of named sources, the
// shared headers first and the program's own kernel file last. Every named
// source stands for one or more of the texts embedded at build time
// (ClKernels/EmbeddedSources.h); each text ends in a zero byte, so it also
// serves as a C string.
//
// A named source is present when all of its texts are embedded; a program
// whose list names a source that is not present cannot be built, and asking
// for one of its kernels fails (with a log line naming what is missing)
// instead of compiling an incomplete text.
#include "ClKernels/EmbeddedSources.h"

#include <cstdint>
#include <functional>
#include <span>

namespace kvn
{
class Device;
class Kernel;
} // namespace kvn

namespace Tarnel
{
namespace ClKernels
{
// The named sources, alphabetically.
#define TN_KERNEL_SOURCE_NAMES(X) \
    X(Aabb) \
    X(AdaptiveSamplingKernels) \
    X(Aov) \
    X(Brdf) \
    X(BuiltinKernels) \
    X(Camera) \
    X(ClosureBrdf) \
    X(ClosureEval) \
    X(ClosureParamsExec) \
    X(ClosureParamsGetPdf) \
    X(ClosureParamsSample) \
    X(CompEval) \
    X(CompKernels) \
    X(DefaultMaterialSystemKernels) \
    X(GpuData) \
    X(GraphMaterialSystem) \
    X(GraphMaterialSystemKernels) \
    X(GraphMaterialSystemKernels1) \
    X(GraphMaterialSystemKernels2) \
    X(GraphMaterialSystemKernels3) \
    X(GraphMaterialSystemKernelsShadowRay) \
    X(GraphMaterialSystemKernelsShadowRay1) \
    X(Ibl) \
    X(InplaceBvh) \
    X(InteropKernels) \
    X(Light) \
    X(LightSamplerSplitPowerKernels) \
    X(LightSamplerSplitRandomKernels) \
    X(Material) \
    X(MaterialStack) \
    X(MaterialSystemDefault) \
    X(MaterialSystemDefaultFuncs) \
    X(Math) \
    X(Noise) \
    X(NormalMap) \
    X(OocShaderExec) \
    X(OocShadowThroughput) \
    X(Pixel) \
    X(PostKernels) \
    X(ProceduralTexture) \
    X(RadixSort32Kernels) \
    X(RadixSortKeyValuesKernels) \
    X(Random) \
    X(RayCastCurveKernels) \
    X(RayCastFatNodeKernels) \
    X(RayTraceWorldGpuKernels) \
    X(RayTraceWorldGpuKernelsTest) \
    X(RayTraceWorldGpuKernels_AoSampling) \
    X(RayTraceWorldGpuKernels_Data) \
    X(RayTraceWorldGpuKernels_FirstHit) \
    X(RayTraceWorldGpuKernels_Funcs) \
    X(RayTraceWorldGpuKernels_LightSampling) \
    X(RayTraceWorldGpuKernels_LightSamplingStochastic) \
    X(RayTraceWorldGpuKernels_RayCastTwoLevel) \
    X(RayTraceWorldGpuKernels_RayGeneration) \
    X(RayTraceWorldGpuKernels_ToneMapping) \
    X(RayTraceWorldGpuKernels_Utils) \
    X(RayTraceWorldGpuKernels_Volume) \
    X(RayTraceWorldGpuKernels_gbuffer) \
    X(RayTraceWorldGpuKernels_sampling) \
    X(Scene) \
    X(ShaderInputs) \
    X(Sky) \
    X(SoaUtils) \
    X(SparseGrid) \
    X(Texture) \
    X(TextureOoc) \
    X(Types) \
    X(Volume)

enum class KernelSourceName : uint8_t
{
#define TN_KERNEL_SOURCE_ENUM(name) name,
    TN_KERNEL_SOURCE_NAMES(TN_KERNEL_SOURCE_ENUM)
#undef TN_KERNEL_SOURCE_ENUM
};
constexpr int kKernelSourceNameCount = 0
#define TN_KERNEL_SOURCE_COUNT(name) +1
    TN_KERNEL_SOURCE_NAMES(TN_KERNEL_SOURCE_COUNT)
#undef TN_KERNEL_SOURCE_COUNT
    ;

// The device programs, named by the last component of their path below the
// kernel root ("Tarnel/ClKernels/" followed by the name). OocBackgroundAOVbyIBL
// is compiled from the list of RayTraceWorldGpuKernels_gbuffer under a path of
// its own, so the 34 programs share 33 lists.
#define TN_KERNEL_PROGRAMS(X) \
    X(InteropKernels) \
    X(CompKernels) \
    X(GraphMaterialSystemKernels2) \
    X(GraphMaterialSystemKernels3) \
    X(GraphMaterialSystemKernels1) \
    X(GraphMaterialSystemKernels) \
    X(DefaultMaterialSystemKernels) \
    X(RadixSortKeyValueKernels) \
    X(RadixSort32Kernels) \
    X(PostKernels) \
    X(RayTraceWorldGpuKernels_ToneMapping) \
    X(BuiltinKernels) \
    X(RayTraceWorldGpuKernels_sampling) \
    X(RayTraceWorldGpuKernels_Volume) \
    X(RayTraceWorldGpuKernels_gbuffer) \
    X(OocBackgroundAOVbyIBL) \
    X(RayTraceWorldGpuKernels_RayCastTwoLevel) \
    X(AdaptiveSamplingKernels) \
    X(GraphMaterialSystemKernelsShadowRay) \
    X(RayTraceWorldGpuKernels_FirstHit) \
    X(RayTraceWorldGpuKernels_AoSampling) \
    X(RayTraceWorldGpuKernels_Utils) \
    X(GraphMaterialSystemKernelsShadowRay1) \
    X(OocShadowThroughput) \
    X(OocShaderExec) \
    X(RayTraceWorldGpuKernels) \
    X(RayTraceWorldGpuKernelsTest) \
    X(RayTraceWorldGpuKernels_RayGeneration) \
    X(RayTraceWorldGpuKernels_LightSampling) \
    X(LightSamplerSplitPowerKernels) \
    X(LightSamplerSplitRandomKernels) \
    X(RayTraceWorldGpuKernels_LightSamplingStochastic) \
    X(RayCastCurveKernels) \
    X(RayCastFatNodeKernels)

enum class KernelProgram : uint8_t
{
#define TN_KERNEL_PROGRAM_ENUM(name) name,
    TN_KERNEL_PROGRAMS(TN_KERNEL_PROGRAM_ENUM)
#undef TN_KERNEL_PROGRAM_ENUM
};
constexpr int kKernelProgramCount = 0
#define TN_KERNEL_PROGRAM_COUNT(name) +1
    TN_KERNEL_PROGRAMS(TN_KERNEL_PROGRAM_COUNT)
#undef TN_KERNEL_PROGRAM_COUNT
    ;

const char* kernelSourceName(KernelSourceName name);

// The embedded texts a named source stands for, in order; empty when one of
// them is not embedded.
std::span<const char* const> kernelSourceTexts(KernelSourceName name);

// One program's list, resolved into texts once and kept for the life of the
// library.
struct ProgramSources
{
    const char* path;                  // below the kernel root, e.g. "Tarnel/ClKernels/InteropKernels"
    std::span<const KernelSourceName> names; // the named sources in order
    const char* const* sources;        // their texts in concatenation order
    int32_t count;                     // number of texts
    const char* missing;               // the names not present, blank-separated; "" when complete

    bool complete() const { return missing[0] == '\0'; }
};

const ProgramSources& programSources(KernelProgram program);

// True when a program file "<file>.cl" on disk replaces the embedded list of
// a program compiled under `file` (the kernel root followed by the program
// path). Files are only looked for under the device layer's kernel root, so
// with no root set the embedded texts are always used.
bool hasProgramFile(const char* file);

// The kernel of a program, built on the device through its kernel manager and
// binary cache. The program path is the engine's kernel root followed by the
// program's path ("%s%s"); the device compiles the program file on disk when
// hasProgramFile holds for it, otherwise the program's embedded list. Null
// when the list is incomplete (logged) or the build fails. A kernel found is
// kept for its device, roots, program, name and options while the device
// keeps the kernels it built (Device::kernelGeneration): later calls return
// it without probing the file or checksumming the texts again, so a program
// file put in place meanwhile is seen once the device releases its kernels.
// The kernel found before for (device, kernel roots, file, kernel, options)
// under the device's current kernel generation, else build()'s (kept when
// not null). The options must tell apart every program the file's name can
// stand for.
const kvn::Kernel* resolveKernel(const kvn::Device* device, const char* file, const char* kernel, const char* options,
                                 const std::function<const kvn::Kernel*()>& build);
const kvn::Kernel* getProgramKernel(const kvn::Device* device, KernelProgram program, const char* kernel,
                                    const char* options);

// The image read, write and clear kernels of image-backed frame buffers.
inline const char* frameBufferImageSource()
{
    return source("FrameBufferImage.cl").data();
}
} // namespace ClKernels
} // namespace Tarnel
