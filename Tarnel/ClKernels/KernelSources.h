#pragma once

// The engine's embedded kernel texts (generated from ClKernels/*.cl at build
// time) and the source lists its programs are built from.
namespace Tarnel
{
namespace ClKernels
{
extern const char PostKernelsSource[];
extern const char FrameBufferImageSource[];
extern const char ToneMappingSource[];

// Program PostKernels: one text.
constexpr int kPostKernelsSourceCount = 1;
inline const char* const* postKernelsSources()
{
    static const char* const sources[kPostKernelsSourceCount] = {PostKernelsSource};
    return sources;
}
// Path of PostKernels below the kernel root.
constexpr const char* kPostKernelsPath = "Tarnel/ClKernels/PostKernels";

// Program of the GPU tone mapper: its own text (the GPU kernels' shared
// maths header goes in front of it once the ray-casting kernels provide one).
constexpr int kToneMappingSourceCount = 1;
inline const char* const* toneMappingSources()
{
    static const char* const sources[kToneMappingSourceCount] = {ToneMappingSource};
    return sources;
}
constexpr const char* kToneMappingPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels_ToneMapping";
} // namespace ClKernels
} // namespace Tarnel
