#pragma once

// The engine's embedded kernel texts (generated from ClKernels/*.cl at build
// time) and the source lists its programs are built from.
namespace Tarnel
{
namespace ClKernels
{
extern const char PostKernelsSource[];
extern const char FrameBufferImageSource[];

// Program PostKernels: one text.
constexpr int kPostKernelsSourceCount = 1;
inline const char* const* postKernelsSources()
{
    static const char* const sources[kPostKernelsSourceCount] = {PostKernelsSource};
    return sources;
}
// Path of PostKernels below the kernel root.
constexpr const char* kPostKernelsPath = "Tarnel/ClKernels/PostKernels";
} // namespace ClKernels
} // namespace Tarnel
