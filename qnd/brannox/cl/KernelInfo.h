#pragma once

// The back end's own OpenCL kernels: per kernel its launch dimensionality
// (1: one work item per element; 3: a 4-D tensor over (N * C, H, W)), the
// name of its kernel function (also its name in the program manager) and
// its complete source, embedded from ops/kernels.

#include <cstdint>

namespace QND::Brannox::CL {

struct KernelInfo
{
    uint32_t num_dims;
    const char* name;
    const char* source;
};

extern const KernelInfo kBinaryOpKernel;
extern const KernelInfo kDepthToSpaceNCHWKernel;
extern const KernelInfo kResizeBicubicNCHWKernel;
extern const KernelInfo kResizeNearesNeighborNCHWKernel;
extern const KernelInfo kSoftplusKernel;
extern const KernelInfo kStridedSliceNCHWKernel;
extern const KernelInfo kTranspose4DKernel;

} // namespace QND::Brannox::CL
