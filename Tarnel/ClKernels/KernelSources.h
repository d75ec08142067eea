#pragma once

// The source lists the engine's device programs are built from. The texts are
// the ones embedded at build time (ClKernels/EmbeddedSources.h); each is
// terminated by a zero byte, so it also serves as a C string.
#include "ClKernels/EmbeddedSources.h"

namespace Tarnel
{
namespace ClKernels
{
// Program PostKernels: the shared pixel access and per-pixel arithmetic, then
// its kernels.
constexpr int kPostKernelsSourceCount = 3;
inline const char* const* postKernelsSources()
{
    static const char* const sources[kPostKernelsSourceCount] = {
        source("FrameBufferAccess.cl").data(), source("PostEffectMath.h").data(), source("PostKernels.cl").data()};
    return sources;
}
// Path of PostKernels below the kernel root.
constexpr const char* kPostKernelsPath = "Tarnel/ClKernels/PostKernels";

// Program of the GPU tone mapper: the shared pixel access, then its own text
// (the GPU kernels' shared maths header goes first once the ray-casting
// kernels provide one).
constexpr int kToneMappingSourceCount = 3;
inline const char* const* toneMappingSources()
{
    static const char* const sources[kToneMappingSourceCount] = {
        source("FrameBufferAccess.cl").data(), source("PostEffectMath.h").data(), source("ToneMapping.cl").data()};
    return sources;
}
constexpr const char* kToneMappingPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels_ToneMapping";

// The image read, write and clear kernels of image-backed frame buffers.
inline const char* frameBufferImageSource()
{
    return source("FrameBufferImage.cl").data();
}
} // namespace ClKernels
} // namespace Tarnel
