#pragma once

// The primary-ray program: the shared spellings, the per-pixel random
// numbers, the closure kinds, the camera models, then the kernel.
#include "ClKernels/EmbeddedSources.h"

namespace Tarnel::ClKernels
{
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
} // namespace Tarnel::ClKernels
