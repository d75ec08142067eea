#include "brannox/cl/KernelInfo.h"

#include <cstddef>
#include <cstring>

#include "brannox/ops/kernels/EmbeddedKernels.h"

namespace QND::Brannox::CL {

namespace {

// A kernel's source is the file named after its function or its family; the table is
// static data, so reading it while these records are made is safe.
const char* SourceOf(const char* file)
{
    using namespace QND::Brannox::Kernels;
    for (size_t i = 0; i < kEmbeddedSourceCount; ++i)
        if (std::strcmp(kEmbeddedSources[i].m_name, file) == 0)
            return kEmbeddedSources[i].m_text;
    return nullptr;
}

} // namespace

const KernelInfo kBinaryOpKernel = {3, "BinaryOpNCHW", SourceOf("BinaryOpNCHW.cl")};
const KernelInfo kDepthToSpaceNCHWKernel = {1, "DepthToSpace", SourceOf("DepthToSpace.cl")};
// Both resize kernels share one source and its coordinate mappings.
const KernelInfo kResizeBicubicNCHWKernel = {1, "ResizeBicubicAlignCenterNCHW", SourceOf("ResizeNCHW.cl")};
const KernelInfo kResizeNearesNeighborNCHWKernel = {1, "ResizeNearesNeighborAlignCenterNCHW",
                                                    SourceOf("ResizeNCHW.cl")};
const KernelInfo kSoftplusKernel = {1, "Softplus", SourceOf("Softplus.cl")};
const KernelInfo kStridedSliceNCHWKernel = {1, "SliceNCHW", SourceOf("SliceNCHW.cl")};
const KernelInfo kTranspose4DKernel = {3, "Transpose4D", SourceOf("Transpose4D.cl")};

} // namespace QND::Brannox::CL
