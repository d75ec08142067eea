#pragma once

// The engine's embedded kernel texts (generated from ClKernels/*.cl at build
// time) and the source lists its programs are built from.
namespace Tarnel
{
namespace ClKernels
{
extern const char FrameBufferAccessSource[];
extern const char PostKernelsSource[];
extern const char FrameBufferImageSource[];
extern const char ToneMappingSource[];

// Program PostKernels: the shared pixel access, then its kernels.
constexpr int kPostKernelsSourceCount = 2;
inline const char* const* postKernelsSources()
{
    static const char* const sources[kPostKernelsSourceCount] = {FrameBufferAccessSource, PostKernelsSource};
    return sources;
}
// Path of PostKernels below the kernel root.
constexpr const char* kPostKernelsPath = "Tarnel/ClKernels/PostKernels";

// Program of the GPU tone mapper: the shared pixel access, then its own text
// (the GPU kernels' shared maths header goes first once the ray-casting
// kernels provide one).
constexpr int kToneMappingSourceCount = 2;
inline const char* const* toneMappingSources()
{
    static const char* const sources[kToneMappingSourceCount] = {FrameBufferAccessSource, ToneMappingSource};
    return sources;
}
constexpr const char* kToneMappingPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels_ToneMapping";
} // namespace ClKernels
} // namespace Tarnel
