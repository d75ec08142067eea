#pragma once

// The source lists the engine's device programs are built from. The texts are
// the ones embedded at build time (ClKernels/EmbeddedSources.h); each is
// terminated by a zero byte, so it also serves as a C string.
#include "ClKernels/EmbeddedSources.h"

namespace Tarnel
{
namespace ClKernels
{
// Program PostKernels: one text.
constexpr int kPostKernelsSourceCount = 1;
inline const char* const* postKernelsSources()
{
    static const char* const sources[kPostKernelsSourceCount] = {source("PostKernels.cl").data()};
    return sources;
}
// Path of PostKernels below the kernel root.
constexpr const char* kPostKernelsPath = "Tarnel/ClKernels/PostKernels";

// The image read, write and clear kernels of image-backed frame buffers.
inline const char* frameBufferImageSource()
{
    return source("FrameBufferImage.cl").data();
}
} // namespace ClKernels
} // namespace Tarnel
