/*
 * Hands out fixed arrays of kernel source texts, with a matching count, for building the path
 * tracer's OpenCL programs. Each array is built on first use from the embedded texts and then
 * kept, so callers borrow it and must not free it. The order within an array matters, since the
 * texts are compiled as one program and later ones use what earlier ones define.
 */
#pragma once

// Source lists of the path tracer's work-buffer and light-sampling programs:
// the shared spellings, the random numbers, the structure-of-arrays access,
// then each program's own kernels.
#include "ClKernels/EmbeddedSources.h"

namespace Tarnel
{
namespace ClKernels
{
constexpr const char* kPathTraceWorkPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels";
constexpr const char* kPathTraceUtilsPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels_Utils";
constexpr const char* kLightSamplingPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels_LightSampling";
constexpr const char* kSplitRandomSamplingPath = "Tarnel/ClKernels/LightSamplerSplitRandomKernels";
constexpr const char* kSplitPowerSamplingPath = "Tarnel/ClKernels/LightSamplerSplitPowerKernels";

// Must match the list below: an extra entry fails to compile, but a missing one would leave a null
// pointer at the end.
constexpr int kPathTraceWorkSourceCount = 4;
inline const char* const* pathTraceWorkSources()
{
    // Only the pointers are kept, so the text behind source() has to outlive the call. ClCompat.h
    // leads because Random.h uses its macros.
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
    // All three tables are filled on the first call, whichever program is asked for.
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
    // Compares by content, not address, as equal literals may have different addresses in
    // different translation units. The program name must not be null.
    const std::string_view p = program;
    if (p == kSplitRandomSamplingPath) return splitRandom;
    if (p == kSplitPowerSamplingPath) return splitPower;
    // Also the answer for a path that matches neither split sampler, so a misspelt name yields
    // this list rather than an error.
    return uniform;
}
} // namespace ClKernels
} // namespace Tarnel
