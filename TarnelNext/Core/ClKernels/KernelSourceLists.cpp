#include "Core/ClKernels/KernelSourceLists.h"

#include "Core/ClKernels/EmbeddedSources.h"

namespace TarnelNext::ClKernels
{
const kvn::KernelPrefixPath& kernelPrefixPath()
{
    static const kvn::KernelPrefixPath paths(
        {{0, "../TarnelNext/Core/ClKernels/"}, {2, "../TarnelNext/Core/MtlKernels/"}, {3, "../TarnelNext/Core/CuKernels/"}});
    return paths;
}

namespace
{
// Built when the library loads, before any engine object exists.
const char* const s_normalizationTexts[] = {source("KernelDefines.cl"), source("Math.cl"),
                                            source("NormalizationKernel.cl")};
} // namespace

// The lists are made once, on first use; the embedded table they point into
// lives as long as the library.
SourceList prefixScanSources()
{
    static const char* const texts[] = {source("KernelDefines.cl"), source("Math.cl"), source("PrefixScanKernels.cl")};
    return {texts, 3};
}

SourceList cacheLineSources()
{
    static const char* const texts[] = {source("KernelDefines.cl"), source("OocCacheKernel.cl")};
    return {texts, 2};
}
SourceList normalizationSources()
{
    return {s_normalizationTexts, 3};
}
} // namespace TarnelNext::ClKernels
