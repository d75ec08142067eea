#pragma once

// The ordered lists of embedded sources that the second engine's common
// services compile: each program is the concatenation of its list.
#include "kvn/KernelPrefixPath.h"

#include <cstdint>

namespace TarnelNext::ClKernels
{
// Where the program files of each device type live (they name the kernel
// binary cache entries; the texts are embedded): 0 OpenCL, 2 and 3 the
// other back ends.
const kvn::KernelPrefixPath& kernelPrefixPath();

struct SourceList
{
    const char* const* m_texts;
    int32_t m_count;
};

// "KernelDefines.cl", "Math.cl", "PrefixScanKernels.cl": PrefixScan::scan.
SourceList prefixScanSources();
// "KernelDefines.cl", "OocCacheKernel.cl": the out-of-core cache's
// fillCacheLineKernel and fillHeaderKernel.
SourceList cacheLineSources();
// "KernelDefines.cl", "Math.cl", "NormalizationKernel.cl": the render
// context's device resolve (kernel "NormalizationKernel", options "-I ../").
SourceList normalizationSources();
} // namespace TarnelNext::ClKernels
