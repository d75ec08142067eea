/*
 * Lists the path tracer's kernels with their fixed options, resolves each row's source list on
 * first use, and builds the rows for a device or counts those it lacks. The jobs return nothing;
 * compileKernels learns the outcome by asking the device afterwards, row by row. Path, kernel name
 * and option text together identify a built kernel, so the question must use the same texts as the
 * build.
 */
#include "World/gpu/KernelTable.h"

#include <Base/Thread/Job.h>
#include <Base/Thread/ThreadPool.h>

#include "EngineBase/KernelSettings.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Device.h"

#include <array>
#include <cstdio>
#include <iterator>

namespace Tarnel
{
namespace
{
using P = ClKernels::KernelProgram;

// The option sets of the rows, complete texts (independent of the world's
// process-wide options).
#define TN_OPT_A "-I ../"
// Adjacent literals are joined with nothing between them, so each added piece must begin with a
// space; without it the include path would run into the next option.
#define TN_OPT_B TN_OPT_A " -w -cl-denorms-are-zero -D USE_SPLIT_SCENE=1 -D TN_QMC=1"
// Common base of the sets that need STACK_SIZE and OBR_548_FIX; a change here reaches kE, kG, kH,
// kJ, kK, kM and kN, but not kD, which spells the two out.
#define TN_OPT_E TN_OPT_B " -D STACK_SIZE=32 -D OBR_548_FIX=1"
// Used by the ClearKernel rows alone, which take none of the scene defines.
constexpr const char* kA = TN_OPT_A;
constexpr const char* kB = TN_OPT_B;
// Set of the three RayGeneration3Kernel rows.
constexpr const char* kC = TN_OPT_B " -D TN_CAM_P=1";
// Same text as kE plus the material stack. The defines of kE are repeated here by hand, so a
// change to them must be made in both places to keep the sets in step.
constexpr const char* kD = TN_OPT_B " -D STACK_SIZE=32 -D OBR_548_FIX=1 -D MATERIAL_STACK -D MATERIAL_STACK_SIZE=8";
constexpr const char* kE = TN_OPT_E;
// LT4 marks the rows of the first two groups that connect to or accumulate light; the third group
// uses LT5 through kL and kM in their place.
constexpr const char* kF = TN_OPT_B " -D LT4";
constexpr const char* kG = TN_OPT_E " -D LT4";
// The same ShaderExecuteKernel that is built with kD, here for emission only. Differing options
// make it a separate build, so both rows are needed.
constexpr const char* kH = TN_OPT_E " -D EMISSIVE_ONLY=1";
// Turns the ray-cast kernels into their shadow-ray form: rows 6 and 21 name the same kernel and
// differ only in kB against kI.
constexpr const char* kI = TN_OPT_B " -D IS_SHADOW_RAY=1 -D TN_INDEXED=1";
// The BRDF sets kJ, kK and kN belong to one group of rows each, and within a group BrdfEvalKernel
// and BrdfSampleKernel share the set, so both cover the same BRDF types.
constexpr const char* kJ = TN_OPT_E " -D BRDF1 -D BRDF5";
constexpr const char* kK = TN_OPT_E " -D BRDF1 -D BRDF3 -D BRDF4 -D BRDF5 -D BRDF9";
constexpr const char* kL = TN_OPT_B " -D LT5";
constexpr const char* kM = TN_OPT_E " -D LT5";
constexpr const char* kN = TN_OPT_E " -D BRDF1";
#undef TN_OPT_A
#undef TN_OPT_B
#undef TN_OPT_E

// The part of a row that is known at compile time. Path and sources are left out because they come
// from programSources at run time.
struct KernelRow
{
    P program;
    const char* kernel;
    const char* options;
};

// clang-format off
constexpr KernelRow kRows[] = {
    {P::InteropKernels, "ClearKernel", kA}, // 0
    {P::RayTraceWorldGpuKernels, "UpdateRandSeedsKernel", kB}, // 1
    {P::RayTraceWorldGpuKernels_FirstHit, "MarkFirstHitKernel", kB}, // 2
    {P::RayTraceWorldGpuKernels, "InitHitNormalKernel", kB}, // 3
    {P::RayTraceWorldGpuKernels_RayGeneration, "RayGeneration3Kernel", kC}, // 4
    {P::RayTraceWorldGpuKernels_RayCastTwoLevel, "SetRayCastFlagsKernel", kB}, // 5
    {P::RayCastFatNodeKernels, "RayCastFlatKernel", kB}, // 6
    {P::RayTraceWorldGpuKernels_RayCastTwoLevel, "FillHitNormalKernel", kB}, // 7
    {P::RayTraceWorldGpuKernels_FirstHit, "MarkFirstHitKernel", kB}, // 8
    {P::GraphMaterialSystemKernels, "ShaderExecuteKernel", kD}, // 9
    {P::GraphMaterialSystemKernels2, "IncrementDepthKernel", kB}, // 10
    {P::GraphMaterialSystemKernels3, "PrepareImplicitConnectionKernel", kE}, // 11
    {P::LightSamplerSplitPowerKernels, "CalcLightSelectionPdfKernel", kB}, // 12
    {P::GraphMaterialSystemKernels3, "ImplicitConnectionKernel", kF}, // 13
    {P::RayTraceWorldGpuKernels_sampling, "KillRaysKernel", kE}, // 14
    {P::LightSamplerSplitPowerKernels, "SampleLightKernel", kB}, // 15
    {P::RayTraceWorldGpuKernels_sampling, "ShadowRaySampleKernel", kG}, // 16
    {P::GraphMaterialSystemKernels, "ShaderExecuteKernel", kH}, // 17
    {P::GraphMaterialSystemKernelsShadowRay, "GetActiveListPrepareKernel", kE}, // 18
    {P::GraphMaterialSystemKernelsShadowRay, "GetActiveListKernel", kE}, // 19
    {P::GraphMaterialSystemKernelsShadowRay, "FillPrevVolumeMaterialKernel", kE}, // 20
    {P::RayCastFatNodeKernels, "RayCastFlatKernel", kI}, // 21
    {P::GraphMaterialSystemKernelsShadowRay, "ExtendShadowRayKernel", kE}, // 22
    {P::GraphMaterialSystemKernels1, "BrdfEvalKernel", kJ}, // 23
    {P::RayTraceWorldGpuKernelsTest, "DirectIlluminationAccumKernel", kF}, // 24
    {P::GraphMaterialSystemKernels2, "BrdfSampleKernel", kJ}, // 25
    {P::RayTraceWorldGpuKernels_RayCastTwoLevel, "SetRayCastFlagsKernel", kB}, // 26
    {P::InteropKernels, "ClearKernel", kA}, // 27
    {P::RayTraceWorldGpuKernels, "UpdateRandSeedsKernel", kB}, // 28
    {P::RayTraceWorldGpuKernels_FirstHit, "MarkFirstHitKernel", kB}, // 29
    {P::RayTraceWorldGpuKernels, "InitHitNormalKernel", kB}, // 30
    {P::RayTraceWorldGpuKernels_RayGeneration, "RayGeneration3Kernel", kC}, // 31
    {P::RayTraceWorldGpuKernels_RayCastTwoLevel, "SetRayCastFlagsKernel", kB}, // 32
    {P::RayCastFatNodeKernels, "RayCastTwoLevelMultiHitKernel", kB}, // 33
    {P::RayTraceWorldGpuKernels_RayCastTwoLevel, "FillHitNormalKernel", kB}, // 34
    {P::RayTraceWorldGpuKernels_FirstHit, "MarkFirstHitKernel", kB}, // 35
    {P::GraphMaterialSystemKernels, "ShaderExecuteKernel", kD}, // 36
    {P::GraphMaterialSystemKernels2, "IncrementDepthKernel", kB}, // 37
    {P::GraphMaterialSystemKernels3, "PrepareImplicitConnectionKernel", kE}, // 38
    {P::LightSamplerSplitPowerKernels, "CalcLightSelectionPdfKernel", kB}, // 39
    {P::GraphMaterialSystemKernels3, "ImplicitConnectionKernel", kF}, // 40
    {P::RayTraceWorldGpuKernels_sampling, "KillRaysKernel", kE}, // 41
    {P::LightSamplerSplitPowerKernels, "SampleLightKernel", kB}, // 42
    {P::RayTraceWorldGpuKernels_sampling, "ShadowRaySampleKernel", kG}, // 43
    {P::GraphMaterialSystemKernels, "ShaderExecuteKernel", kH}, // 44
    {P::GraphMaterialSystemKernelsShadowRay, "GetActiveListPrepareKernel", kE}, // 45
    {P::GraphMaterialSystemKernelsShadowRay, "GetActiveListKernel", kE}, // 46
    {P::GraphMaterialSystemKernelsShadowRay, "FillPrevVolumeMaterialKernel", kE}, // 47
    {P::RayCastFatNodeKernels, "RayCastTwoLevelMultiHitKernel", kI}, // 48
    {P::GraphMaterialSystemKernelsShadowRay, "ExtendShadowRayKernel", kE}, // 49
    {P::GraphMaterialSystemKernels1, "BrdfEvalKernel", kK}, // 50
    {P::RayTraceWorldGpuKernelsTest, "DirectIlluminationAccumKernel", kF}, // 51
    {P::GraphMaterialSystemKernels2, "BrdfSampleKernel", kK}, // 52
    {P::InteropKernels, "ClearKernel", kA}, // 53
    {P::RayTraceWorldGpuKernels, "UpdateRandSeedsKernel", kB}, // 54
    {P::RayTraceWorldGpuKernels_FirstHit, "MarkFirstHitKernel", kB}, // 55
    {P::RayTraceWorldGpuKernels, "InitHitNormalKernel", kB}, // 56
    {P::RayTraceWorldGpuKernels_RayGeneration, "RayGeneration3Kernel", kC}, // 57
    {P::RayTraceWorldGpuKernels_RayCastTwoLevel, "SetRayCastFlagsKernel", kB}, // 58
    {P::RayCastFatNodeKernels, "RayCastTwoLevelMultiHitKernel", kB}, // 59
    {P::RayTraceWorldGpuKernels_RayCastTwoLevel, "FillHitNormalKernel", kB}, // 60
    {P::RayTraceWorldGpuKernels_FirstHit, "MarkFirstHitKernel", kB}, // 61
    {P::GraphMaterialSystemKernels, "ShaderExecuteKernel", kD}, // 62
    {P::GraphMaterialSystemKernels2, "IncrementDepthKernel", kB}, // 63
    {P::GraphMaterialSystemKernels3, "PrepareImplicitConnectionKernel", kE}, // 64
    {P::LightSamplerSplitPowerKernels, "CalcLightSelectionPdfKernel", kB}, // 65
    {P::RayTraceWorldGpuKernels_sampling, "BackgroundShader", kL}, // 66
    {P::RayTraceWorldGpuKernels_sampling, "KillRaysKernel", kE}, // 67
    {P::LightSamplerSplitPowerKernels, "SampleLightKernel", kB}, // 68
    {P::RayTraceWorldGpuKernels_sampling, "ShadowRaySampleKernel", kM}, // 69
    {P::GraphMaterialSystemKernels, "ShaderExecuteKernel", kH}, // 70
    {P::GraphMaterialSystemKernelsShadowRay, "GetActiveListPrepareKernel", kE}, // 71
    {P::GraphMaterialSystemKernelsShadowRay, "GetActiveListKernel", kE}, // 72
    {P::GraphMaterialSystemKernelsShadowRay, "FillPrevVolumeMaterialKernel", kE}, // 73
    {P::RayCastFatNodeKernels, "RayCastTwoLevelMultiHitKernel", kI}, // 74
    {P::GraphMaterialSystemKernelsShadowRay, "ExtendShadowRayKernel", kE}, // 75
    {P::GraphMaterialSystemKernels1, "BrdfEvalKernel", kN}, // 76
    {P::RayTraceWorldGpuKernelsTest, "DirectIlluminationAccumKernel", kL}, // 77
    {P::GraphMaterialSystemKernels2, "BrdfSampleKernel", kN}, // 78
};
// clang-format on
static_assert(std::size(kRows) == kKernelTableSize);

std::array<KernelInfo, kKernelTableSize> resolveRows()
{
    std::array<KernelInfo, kKernelTableSize> rows{};
    // Order is kept: row i of kRows becomes entry i of the resolved table, so the numbers beside
    // the rows are valid indices into it.
    for (int i = 0; i < kKernelTableSize; ++i)
    {
        const ClKernels::ProgramSources& list = ClKernels::programSources(kRows[i].program);
        // The values follow the field order of KernelInfo. The first three are all text pointers,
        // so swapping them would still compile. Only pointers are copied, so the source lists must
        // live as long as the table.
        rows[i] = {list.path, kRows[i].kernel, kRows[i].options, list.sources, list.count, kRows[i].program};
    }
    return rows;
}
} // namespace

const KernelInfo* kernelTable()
{
    // A local static is initialised once, on the first call, even when several threads arrive
    // together; later calls return the same address. Resolving on first use also avoids depending
    // on the initialisation order of other globals.
    static const std::array<KernelInfo, kKernelTableSize> rows = resolveRows();
    return rows.data();
}

void KernelCompileJob::operator()(const kvn::Device* device, KernelInfo* row) const
{
    // The result is dropped because the build itself is the wanted effect; compileKernels finds
    // failures by querying the device. A null device or row does nothing.
    if (device && row) ClKernels::getProgramKernel(device, row->program, row->kernel, row->options);
}

int WorldRTGpu::compileKernels(const kvn::Device* device, bool build, ThreadPool* pool)
{
    // A missing device gives 0, the same value as a fully built table, so a caller that must tell
    // them apart has to check the device itself.
    if (!device) return 0;
    // The jobs point into this copy, which lives until every job has run.
    std::array<KernelInfo, kKernelTableSize> rows;
    // A copy is needed because the jobs take a pointer to a non-const row, while the shared table
    // is const.
    std::copy(kernelTable(), kernelTable() + kKernelTableSize, rows.begin());

    if (build)
    {
        if (pool)
        {
            for (KernelInfo& row : rows)
                pool->pushBack(makeJob<KernelCompileJob>(device, &row), ThreadPool::kAnyQueue);
            pool->start(ThreadPool::kAnyQueue);
            // The wait guards two things: the rows are local and the jobs point at them, and the
            // count below must see the finished builds.
            pool->waitForCompletion();
        }
        else
        {
            // Without a pool, the same job runs on the calling thread, one row after another.
            for (KernelInfo& row : rows) KernelCompileJob{}(device, &row);
        }
        // A build reports its failures: the rows the device still lacks.
    }

    int notBuilt = 0;
    // Counts rows, not distinct kernels. UpdateRandSeedsKernel fills rows 1, 28 and 54 with equal
    // options, so one missing build of it adds 3.
    for (const KernelInfo& row : rows)
    {
        char path[1024];
        // Root and file are joined without a separator, so one of them must bring it.
        std::snprintf(path, sizeof path, "%s%s", KernelSettings::s_clroot, row.file);
        // The options are part of the question: rows 9 and 17 share program and kernel but are
        // looked up as two builds.
        if (!device->isKernelBuilt(path, row.kernel, row.options)) ++notBuilt;
    }
    return notBuilt;
}
} // namespace Tarnel
