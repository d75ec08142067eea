#pragma once

// The kernels of the contour program as the contour integrator binds them:
// one table per kernel in parameter order (the wavefront tables' argument
// kinds and lists), and the launcher seam every contour stage goes through
// (the device by default, a recorder in tests). Shader execution runs the
// wavefront tracer's shading program and its table.
#include "Integrator/IntegratorGpu/IntegratorGpuSimpleStages.h"

#include <cstdint>
#include <string>

namespace kvn
{
class Device;
}

namespace TarnelNext
{
class FileCacheCLUtil;

namespace ContourStages
{
enum class Kernel : int32_t
{
    PrimaryRayGen,
    PreRayCast,
    FillBackgroundAov,
    TerminateNonTranspRay,
    CalcRayCone,
    FillMissAovs,
    FillNonAlphaAov,
    ApplyTransmissionToPath,
    FillMiss,
    FillMatIdx,
    SerialScan,
    SortIdx,
    FillAov,
    EvalEmissive,
    BrdfSample,
    RayCompaction,
};
constexpr int32_t kKernelCount = 16;

const WavefrontStages::KernelTable& table(Kernel kernel);

struct Launch
{
    Kernel m_kernel;
    const std::string* m_options;
    const WavefrontStages::ArgList* m_args;
    int32_t m_items;
    int32_t m_group;
    // Binds the out-of-core texture block; null binds an empty block.
    FileCacheCLUtil* m_ooc;
};

class StageLauncher
{
public:
    virtual ~StageLauncher() = default;
    // Fetches the kernel of the contour program (built on first use and
    // cached), binds the values and launches m_items work-items in groups of
    // m_group. 0 on success; WavefrontStages::kStatusKernelNotBuilt when the
    // program does not build, kStatusBadArguments when the values do not
    // match the table, else the launch's OpenCL status.
    virtual int32_t launch(kvn::Device* device, const Launch& launch);
    // Shader execution and the other kernels of the wavefront programs.
    virtual int32_t launchWavefront(kvn::Device* device, const WavefrontStages::Launch& launch);

private:
    WavefrontStages::StageLauncher m_wavefront;
};
} // namespace ContourStages
} // namespace TarnelNext
