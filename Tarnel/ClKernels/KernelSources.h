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
#include <span>
#include <string_view>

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
// when the list is incomplete (logged) or the build fails.
const kvn::Kernel* getProgramKernel(const kvn::Device* device, KernelProgram program, const char* kernel,
                                    const char* options);

// The image read, write and clear kernels of image-backed frame buffers.
inline const char* frameBufferImageSource()
{
    return source("FrameBufferImage.cl").data();
}

// Interim lists of programs whose named sources are not all written yet: the
// sources that exist today, so that the sites keep building. Each site moves
// to programSources() once its program's list is complete.
//
// Graph material programs: their paths below the kernel root and the shared
// sources they are built from: the closure interpreter and the sampling step
// of the material stage. The device
// random, scene and texture modules (which define RandomState, SCENE_ARGS and
// TEXTURE_ARGS) go before these, and the kernel texts of each program after
// them, as they are added.
constexpr const char* kGraphMaterialProgramPaths[4] = {
    "Tarnel/ClKernels/GraphMaterialSystemKernels", "Tarnel/ClKernels/GraphMaterialSystemKernels1",
    "Tarnel/ClKernels/GraphMaterialSystemKernels2", "Tarnel/ClKernels/GraphMaterialSystemKernels3"};
constexpr int kGraphMaterialSourceCount = 15;
inline const char* const* graphMaterialSources()
{
    static const char* const sources[kGraphMaterialSourceCount] = {
        source("ClCompat.h").data(),        source("MaterialTypes.h").data(),
        source("GraphMaterialDescCmp.h").data(), source("ArithmeticOps.h").data(),
        source("ShaderInputsCL.h").data(),  source("ClosureCommon.h").data(),
        source("ClosureNoise.h").data(),    source("ClosuresMicrofacet.h").data(),
        source("ClosuresMicrofacetAniso.h").data(), source("ClosuresDiffuse.h").data(),
        source("ClosureParams.h").data(),   source("MaterialStack.h").data(),
        source("ClosureDispatch.h").data(), source("ClosureInterpreter.h").data(),
        source("MaterialStageSample.h").data()};
    return sources;
}

// Program of the default material system: the shared spellings, the closure
// kinds, the simple material records, then its (empty) stage kernels.
constexpr int kDefaultMaterialSourceCount = 4;
inline const char* const* defaultMaterialSources()
{
    static const char* const sources[kDefaultMaterialSourceCount] = {
        source("ClCompat.h").data(), source("MaterialTypes.h").data(), source("MaterialCmp.cl").data(),
        source("DefaultMaterialSystemKernels.cl").data()};
    return sources;
}
constexpr const char* kDefaultMaterialPath = "Tarnel/ClKernels/DefaultMaterialSystemKernels";

// Sources of the fat-node caster's device program, in order: the shared
// spellings, the ray-cast records and intersection routines, then the
// traversal kernels.
constexpr const char* kRayCastFatNodePath = "Tarnel/ClKernels/RayCastFatNodeKernels";
constexpr int kRayCastFatNodeSourceCount = 3;
inline const char* const* rayCastFatNodeSources()
{
    static const char* const sources[kRayCastFatNodeSourceCount] = {
        source("ClCompat.h").data(), source("RayCastIntersect.h").data(), source("RayCastFatNodeKernels.cl").data()};
    return sources;
}

// The curve caster's program: the shared spellings, the casters' device
// records and routines, the curve segment test, then the traversal kernel.
constexpr int kCurveKernelsSourceCount = 4;
inline const char* const* curveKernelsSources()
{
    static const char* const sources[kCurveKernelsSourceCount] = {
        source("ClCompat.h").data(), source("RayCastIntersect.h").data(), source("CurveIntersect.h").data(),
        source("RayCastCurveKernels.cl").data()};
    return sources;
}
constexpr const char* kCurveKernelsPath = "Tarnel/ClKernels/RayCastCurveKernels";

// The two-level caster's program (with the path tracer's ray-cast flags):
// its complete list.
inline const char* const* twoLevelSources()
{
    return programSources(KernelProgram::RayTraceWorldGpuKernels_RayCastTwoLevel).sources;
}
inline int32_t twoLevelSourceCount()
{
    return programSources(KernelProgram::RayTraceWorldGpuKernels_RayCastTwoLevel).count;
}

// The primary-ray program: the shared spellings, the per-pixel random
// numbers, the closure kinds, the camera models, then the kernel.
constexpr int kRayGenerationSourceCount = 5;
inline const char* const* rayGenerationSources()
{
    static const char* const sources[kRayGenerationSourceCount] = {
        source("ClCompat.h").data(), source("Random.h").data(), source("MaterialTypes.h").data(),
        source("Camera.h").data(), source("RayTraceWorldGpuKernels_RayGeneration.cl").data()};
    return sources;
}
constexpr const char* kRayGenerationPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels_RayGeneration";
constexpr const char* kRayGenerationKernel = "RayGeneration3Kernel";
constexpr const char* kRayGenerationFile = "RayTraceWorldGpuKernels_RayGeneration.cl";

// Source lists of the path tracer's work-buffer and light-sampling programs:
// the shared spellings, the random numbers, the structure-of-arrays access,
// then each program's own kernels.
constexpr const char* kPathTraceWorkPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels";
constexpr const char* kPathTraceUtilsPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels_Utils";
constexpr const char* kLightSamplingPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels_LightSampling";
constexpr const char* kSplitRandomSamplingPath = "Tarnel/ClKernels/LightSamplerSplitRandomKernels";
constexpr const char* kSplitPowerSamplingPath = "Tarnel/ClKernels/LightSamplerSplitPowerKernels";

constexpr int kPathTraceWorkSourceCount = 4;
inline const char* const* pathTraceWorkSources()
{
    static const char* const sources[kPathTraceWorkSourceCount] = {
        source("ClCompat.h").data(), source("Random.h").data(), source("SoaAccess.h").data(),
        source("RayTraceWorldGpuKernels.cl").data()};
    return sources;
}

constexpr int kPathTraceUtilsSourceCount = 4;
inline const char* const* pathTraceUtilsSources()
{
    static const char* const sources[kPathTraceUtilsSourceCount] = {
        source("ClCompat.h").data(), source("Random.h").data(), source("SoaAccess.h").data(),
        source("RayTraceWorldGpuKernels_Utils.cl").data()};
    return sources;
}

// The three light-sampling programs differ in their last source.
constexpr int kLightSamplingSourceCount = 6;
inline const char* const* lightSamplingSources(const char* program)
{
    static const char* const uniform[kLightSamplingSourceCount] = {
        source("ClCompat.h").data(),    source("Random.h").data(),           source("SoaAccess.h").data(),
        source("LightSampling.h").data(), source("LightSamplerCommon.cl").data(),
        source("RayTraceWorldGpuKernels_LightSampling.cl").data()};
    static const char* const splitRandom[kLightSamplingSourceCount] = {
        source("ClCompat.h").data(),    source("Random.h").data(),           source("SoaAccess.h").data(),
        source("LightSampling.h").data(), source("LightSamplerCommon.cl").data(),
        source("LightSamplerSplitRandomKernels.cl").data()};
    static const char* const splitPower[kLightSamplingSourceCount] = {
        source("ClCompat.h").data(),    source("Random.h").data(),           source("SoaAccess.h").data(),
        source("LightSampling.h").data(), source("LightSamplerCommon.cl").data(),
        source("LightSamplerSplitPowerKernels.cl").data()};
    const std::string_view p = program;
    if (p == kSplitRandomSamplingPath) return splitRandom;
    if (p == kSplitPowerSamplingPath) return splitPower;
    return uniform;
}
} // namespace ClKernels
} // namespace Tarnel
